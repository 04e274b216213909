// Client library for tests that run inside a board (boardsim): talks to the
// board's control socket and starts programs under test on the panel or in
// terminal mode. Every call that waits takes a time-out in milliseconds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace boardclient {

struct Board {
  int fd = -1;
  std::string error;  // why the last call failed
};

// Connects to the board's control socket (path from BOARDSIM_CONTROL when
// null). False outside a board.
bool board_connect(Board& b, const char* path = nullptr);
void board_close(Board& b);

// Sends one request line and reads the reply: the words after "ok" in
// reply, the following lines (of a multi-line reply) in lines. False on
// "err" (the message lands in b.error) or a broken connection.
bool board_request(Board& b, std::string_view line, std::string& reply,
                   std::vector<std::string>* lines = nullptr);

// The panel.
std::vector<std::string> board_screen(Board& b);           // rows 1..N, 40 characters each
std::string board_row(Board& b, int row);                  // 1-based
std::vector<std::string> board_glyphs(Board& b);           // ' ' text cell, '1'..'8' glyph
bool board_cursor(Board& b, int& row, int& column);
// Waits until row (1-based; 0 = any row) contains text.
bool board_wait_text(Board& b, int row, std::string_view text, int timeout_ms = 60000);
// Waits until no row contains text.
bool board_wait_gone(Board& b, int row, std::string_view text, int timeout_ms = 60000);
// Sends one key: UP DOWN LEFT RIGHT ESC NEXT YES NO AUX_ON AUX_OFF, or one
// character. One key per write on the panel line.
bool board_press(Board& b, std::string_view key);
// Raw bytes to the panel port keys go to, in one write ("\x1b[1;5").
bool board_key_bytes(Board& b, std::string_view bytes);
// The screen as a printable block (for failure messages).
std::string board_screen_dump(Board& b);

// What programs set on the panel.
// Rows 1..N, one digit per cell: 1 blink + 2 reverse + 4 underline.
std::vector<std::string> board_attrs(Board& b);
// The panel's settings as "NAME=VALUE ..." (rows, type, cursor, cursor-visible,
// cursor-block, wrap, blank, backlight, timeout, auto-repeat, aux, bells, tabs,
// glyphs, written); board_panel_setting gives one value ("" when unknown).
std::string board_panel_state(Board& b);
std::string board_panel_setting(Board& b, std::string_view name);
// Waits until the panel setting reads value ("wrap=0", "tabs=9,33").
bool board_wait_panel(Board& b, std::string_view name_value, int timeout_ms = 60000);
// User glyph 1..8's six bitmap bytes; false when it is not defined.
bool board_glyph(Board& b, int glyph, std::vector<int>& bits);
// The bytes programs wrote to the panel (either port) since the last call.
bool board_panel_bytes(Board& b, std::string& bytes);
// How many bytes programs wrote to the panel since the board started.
bool board_panel_count(Board& b, unsigned long long& count);
// A panel description line at run time ("ident off", "status no-aux").
bool board_panel_line(Board& b, std::string_view line);

// Serial ports, by node name ("sp1", "sp3s" or "/dev/sp1").
// how: "none", "loopback", "cable sp2", "cable sp2 rts", "peer", "device NAME".
bool board_attach(Board& b, std::string_view port, std::string_view how);
// Scripted peer: bytes for the program to read, and what it has sent.
bool board_peer_write(Board& b, std::string_view port, std::string_view bytes);
// Returns what the program sent since the last read, waiting until at least
// min_bytes arrived or the time-out passed.
std::string board_peer_read(Board& b, std::string_view port, std::size_t min_bytes = 1,
                            int timeout_ms = 60000);
// The lines the scripted peer drives towards the port (TIOCM_CTS, _CAR,
// _DSR, _RI bits).
bool board_peer_lines(Board& b, std::string_view port, std::uint32_t bits);
// The modem lines as the program on the port sees them (TIOCM_* bits).
bool board_modem(Board& b, std::string_view port, std::uint32_t& bits);

// Records and logs, oldest first.
std::vector<std::string> board_syslog(Board& b);
bool board_wait_syslog(Board& b, std::string_view text, int timeout_ms = 60000);
std::vector<std::vector<std::string>> board_commands(Board& b);  // stub argument vectors
std::vector<std::string> board_requests(Board& b);               // driver request log

// Emulated device files ("datakey", "/dev/eeprom", ...).
bool board_file_read(Board& b, std::string_view node, std::string& contents);
bool board_file_write(Board& b, std::string_view node, std::string_view contents);
// A node that reads one content per open (u-boot): the contents for the
// next opens in order; the last repeats.
bool board_file_sequence(Board& b, std::string_view node, const std::vector<std::string>& contents);

// The clock devices, as their description lines: board_rtc(b, "2024-07-01T12:00:00"),
// "system", "error 5"; board_tod(b, "source 1"), "frequency 50", "fail 0x20005402 5".
bool board_rtc(Board& b, std::string_view line);
bool board_tod(Board& b, std::string_view line);
// A value node ("cpuactive"): the bytes written to it, in order. Its state
// is board_file_read / board_file_write.
bool board_value_log(Board& b, std::string_view node, std::string& bytes);
// The physical memory the programs are told of from now on ("64m 48m":
// total and free, bytes or k, m, g).
bool board_memory(Board& b, std::string_view total_free);
// The SPI boot loader on a node ("manufacturer", "reserved"): its transfer
// log ("LEN SPEED DELAY tx-hex" per transfer) and its flash as stored.
std::vector<std::string> board_loader_log(Board& b, std::string_view node);
bool board_loader_read(Board& b, std::string_view node, std::uint32_t address, std::uint32_t length,
                       std::string& bytes);

// The install medium the mount stub mounts: which "usb" or "nfs", dir a
// directory inside the board ("" or "none": absent).
bool board_medium(Board& b, std::string_view which, std::string_view dir);

// Ends the board; boardsim exits with status.
bool board_end(Board& b, int status);

// Programs under test, started as children of the calling process.
enum class Console {
  panel,     // descriptors 0 and 1 on /dev/sci
  fallback,  // descriptors 0 and 1 on /dev/sp6, the panel's serial port
  terminal,  // descriptors 0 and 1 on a fresh raw pty that the test reads
};

struct Program {
  pid_t pid = -1;
  int term = -1;       // terminal mode: the pty's master
  std::string output;  // terminal mode: what the program printed so far
  bool reaped = false;
  int raw_status = 0;
};

struct ExitStatus {
  bool exited = false;  // ended through exit
  int code = -1;        // its exit status
  int signal = 0;       // the signal that ended it otherwise
  bool timed_out = false;  // still running at the time-out (then killed)
};

// argv[0] is a path (relative ones from cwd); standard error stays the
// caller's. False when the console cannot be opened or the fork fails.
bool program_start(Program& p, const std::vector<std::string>& argv, Console console,
                   const char* cwd = "/opt/tovrin/ombrisca");
// Terminal mode: bytes to the program's standard input.
bool program_send(Program& p, std::string_view bytes);
// Terminal mode: reads output until text appears in it (true) or the time-out.
bool program_wait_output(Program& p, std::string_view text, int timeout_ms = 60000);
// Waits for the program to end (killing it after the time-out) and collects
// the rest of its terminal output.
ExitStatus program_wait(Program& p, int timeout_ms = 120000);
// True while the program has not ended.
bool program_running(Program& p);

// A terminal-mode run of a program to its end: how it ended and everything
// it printed.
struct ProgramRun {
  ExitStatus status;
  std::string output;
};
// Starts argv on a fresh terminal and waits for its end (killing it after
// the time-out); a start that fails gives a run that never exited.
ProgramRun program_run(const std::vector<std::string>& argv, int timeout_ms = 120000);

// The lines of a program's output, without their line ends ("\n" or "\r\n");
// a last line without one counts too.
std::vector<std::string> output_lines(std::string_view text);

}  // namespace boardclient
