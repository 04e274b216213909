// The supervisor's own state, shared by the files that serve one concern each:
//   ports.cpp     serial ports, the panel's ports and their attachments
//   devices.cpp   device emulators (on a serial line, behind an SPI node,
//                 answering a node's driver requests) and their registries
//   dev_clock.cpp the RTC and the TOD device
//   dev_eeprom.cpp  the answering SPI EEPROM on /dev/eeprom
//   files.cpp     memory-like nodes: regular files and one-content-per-open FIFOs
//   control.cpp   the control socket: clients, waits and the request tables
//   logs.cpp      the syslog collector, the command and request logs
//   view.cpp      the person's view of the panel
//   readback.cpp  what programs set on the panel, read back by tests
//   value_node.cpp  one-byte state nodes (the CPU-active LED), served through FUSE
//   supervisor.cpp  the board's set-up and its poll loop
//   media.cpp     the install medium with the stick's hot-plug, and the reboot
//                 stubs' mode (stub_media.cpp: the stubs that act inside the board)
// Internal to boardsim; tests and programs use the control protocol.
#pragma once

#include <sys/ioctl.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board.h"
#include "devreq.h"
#include "panel.h"

namespace board {

using Clock = std::chrono::steady_clock;

enum class Role : std::uint8_t { serial, panel, panel_fallback };

// The modem lines a program drives; the others come from the attachments.
inline constexpr std::uint32_t kDriven = TIOCM_DTR | TIOCM_RTS;

// One thing plugged into a port. A port may have several: each chunk the
// program writes reaches every one of them, and the input lines the program
// sees are the OR of theirs.
struct Attachment {
  Attach kind = Attach::none;
  std::string arg;              // cable: the other port; device: the emulator
  int cable = -1;               // cable: index of the other port
  bool rts = false;             // cable: RTS drives the far CTS and DCD (else DTR drives DCD)
};

struct Port {
  std::string node;             // "sp1", "sci"
  Role role = Role::serial;
  int master = -1;
  int slave = -1;               // kept open: settings persist, the master never sees a hang-up
  std::uint64_t rdev = 0;
  std::vector<Attachment> attached;  // empty: nothing on the line
  std::deque<std::string> to_slave;  // chunks waiting to reach the program, one write each
  std::string peer_rx;          // scripted peer: what the program sent, not yet read
  std::uint32_t driven = 0;     // DTR and RTS as the program set them
  std::uint32_t peer_in = 0;    // scripted peer: the lines it drives
  // A UART of the port table: its node is watched (inotify) for the
  // programs' opens and closes, since the pty would keep what reaches it
  // while no program holds it. -1 for the panel's display device and
  // /dev/eeprom, which keep it.
  int watch = -1;
  int holders = 0;              // descriptions of the node open in programs
  // The last synchronous mode request on the port was refused: the line
  // carries nothing, either way, until a later one succeeds.
  bool mode_refused = false;
};

struct SequenceNode {
  std::string node;
  std::string path;             // staged path of the FIFO
  std::mutex lock;
  std::vector<std::string> contents;
  std::size_t next = 0;
};

enum class WaitKind : std::uint8_t { none, text, gone, peer, syslog, panel };

struct Client {
  int fd = -1;
  std::string in;
  WaitKind wait = WaitKind::none;
  int row = 0;
  std::string text;
  int port = -1;
  std::size_t min_bytes = 0;
  Clock::time_point deadline;
};

struct ValueNode;

struct Supervisor {
  RunOptions opt;               // opt.desc: the description as it stands now
  std::vector<Port> ports;
  int sci = -1, sp6 = -1;       // indices of the panel ports (-1: no display device / sp6 an ordinary port)
  int active_panel = -1;        // where keys go: the panel port last written to
  panel::Panel panel;
  std::string panel_written;    // bytes programs wrote to the panel since the last panel-bytes
  unsigned long long panel_written_total = 0;
  unsigned long drawn_changes = ~0ul;
  int control_fd = -1;
  int holders_fd = -1;          // inotify: opens and closes of the UARTs' nodes (-2: none to be had)
  std::vector<Client> clients;
  int syslog_fd = -1;
  std::vector<std::string> syslog;
  std::vector<std::string> requests;
  devreq::Server devserver;
  devreq::Hooks hooks;
  // Shared with the node's serving thread, which is never joined (it waits
  // in open for the next reader): the node outlives the supervisor's loop.
  std::vector<std::shared_ptr<SequenceNode>> sequences;
  std::vector<std::shared_ptr<ValueNode>> values;  // the same for the FUSE threads
  // Threads that serve nodes (FIFO contents, FUSE requests), started only
  // once the board's init has been cloned: a clone made while another
  // thread holds the allocator's lock would leave init's allocations (and
  // its own fork) waiting for ever.
  std::vector<std::function<void()>> node_servers;
  int signal_fd = -1;
  pid_t init_pid = -1;
  int init_pidfd = -1;
  bool ended = false;
  int status = 0;
  // The person's view.
  bool view = false;
  termios saved_term{};
  std::string key_pending;
  Clock::time_point key_pending_since;
};

// ---- ports.cpp ----------------------------------------------------------------

// Index of the port named "sp1" or "/dev/sp1", or -1.
int find_port(Supervisor& s, std::string_view name);
bool create_port(Supervisor& s, std::string_view node, Role role, std::string& error);
// Writes the queued chunks, each in a write of its own, as far as the line takes them now.
void write_some(int fd, std::deque<std::string>& queue);
// Queues bytes for the program on the port, in one write of their own;
// lost on a UART no program holds or whose mode request was refused.
void to_program(Supervisor& s, Port& p, std::string_view bytes);
// Takes in the programs' opens and closes of the UARTs' nodes; a port that
// no program holds any more loses what reached it unread.
void take_holders(Supervisor& s);
// Where a key goes: the panel port a program last wrote to; before any
// write, the display device, or the serial port on a board without one.
Port& key_port(Supervisor& s);
// A key's bytes to the panel port that takes keys: garbled while the panel's
// serial port runs at another speed than the panel.
void key_to_program(Supervisor& s, std::string_view bytes);
// The modem lines the program on the port sees.
std::uint32_t modem_bits(Supervisor& s, const Port& p);
// Replaces the port's attachments (an empty list: nothing on the line).
bool set_attachments(Supervisor& s, int index, const std::vector<PortAttach>& list, std::string& error);
// What the program wrote on a port.
void from_program(Supervisor& s, int index, std::string_view bytes);
// The stall set for the port ("/dev/sp1"), in ms, used up by the modem-line
// request it delays; 0 when none is set.
std::uint32_t take_stall(Supervisor& s, const std::string& node);
// The synchronous mode request: the port's pending input is dropped; on a
// node given by `mode-fail` the request is logged and failed with its errno
// (true, r filled in) and the port carries nothing until a later mode
// request succeeds. False leaves the request to the decoding in devreq.
bool sync_mode_request(Supervisor& s, const std::string& node, const devreq::Request& q, devreq::Reply& r);
// Creates every port of the description and plugs in its attachments.
bool create_ports(Supervisor& s, std::string& error);

// ---- devices.cpp --------------------------------------------------------------

// A device emulator on a serial line: it gets every byte the program sends on
// a port it is attached to and answers that port only.
struct DeviceEmulator {
  std::string_view name;
  void (*on_bytes)(Supervisor& s, Port& port, std::string_view bytes, std::string& reply);
  std::uint32_t (*lines)(Supervisor& s, const Port& port);  // input lines it drives (may be null)
};
const DeviceEmulator* find_device(std::string_view name);

// Starts the emulators from the description (before the program runs).
bool devices_init(Supervisor& s, std::string& error);
// One SPI transfer on an emulated spidev node: the bytes the device clocks back.
std::vector<std::uint8_t> devices_spi_transfer(Supervisor& s, const std::string& node,
                                               std::span<const std::uint8_t> tx,
                                               const devreq::SpiSetup& setup);
// A driver request that an emulator answers for its node. False: not its
// request (devreq's own decoding serves it).
bool devices_request(Supervisor& s, const std::string& node, const devreq::Request& q,
                     devreq::Reply& r);

// ---- dev_clock.cpp ------------------------------------------------------------

// The RTC (/dev/misc/rtc) and the TOD device (/dev/tod): started from the
// description, and their driver requests (false: not theirs).
void clock_init(Supervisor& s);
bool clock_request(Supervisor& s, const std::string& node, const devreq::Request& q, devreq::Reply& r);

// ---- dev_eeprom.cpp -----------------------------------------------------------

// The answering EEPROM: its pty (with "eeprom spi") and model, and the
// device "eeprom" on that line.
bool eeprom_start(Supervisor& s, std::string& error);
void eeprom_on_bytes(Supervisor& s, Port& port, std::string_view bytes, std::string& reply);

// ---- files.cpp ----------------------------------------------------------------

bool create_files(Supervisor& s, std::string& error);
SequenceNode* find_sequence(Supervisor& s, const std::string& node);
bool known_file(Supervisor& s, const std::string& node);

// ---- value_node.cpp -------------------------------------------------------------

// Creates a value node of the description and starts serving it.
bool create_value_node(Supervisor& s, const FileSetup& f, std::string& error);
// file-read / file-write on a value node; false: not a value node (nothing replied).
bool value_file_request(Supervisor& s, Client& c, std::string_view cmd, const std::string& node,
                        std::string_view rest);

// ---- readback.cpp -------------------------------------------------------------

// What a program wrote to the panel, on either of its ports.
void record_panel_bytes(Supervisor& s, std::string_view bytes);
// wait-panel: true once the panel state's field holds the value (c.text is NAME=VALUE).
bool panel_state_holds(Supervisor& s, const std::string& pair);

// ---- logs.cpp -----------------------------------------------------------------

bool open_syslog(Supervisor& s, std::string& error);
void read_syslog(Supervisor& s);
std::vector<std::string> command_log();

// ---- view.cpp -----------------------------------------------------------------

void start_view(Supervisor& s);
void restore_terminal(Supervisor& s);
void draw_view(Supervisor& s);
// Keys typed at the person's terminal; idle: the typing has paused.
void view_keys(Supervisor& s, bool idle);
void terminal_input(Supervisor& s);

// ---- control.cpp --------------------------------------------------------------

bool open_control(Supervisor& s, std::string& error);
void accept_client(Supervisor& s);
void client_input(Supervisor& s, std::size_t index);
// Handles the complete lines a client has sent, one request at a time.
void serve_requests(Supervisor& s, Client& c);
// Completes a client's wait when its condition holds (or its time is up).
void check_wait(Supervisor& s, Client& c, bool timed_out);
void reply(Client& c, const std::string& text);
void reply_lines(Client& c, const std::vector<std::string>& lines);
void end_board(Supervisor& s, int status);

// One control request: its first word and its handler, which gets the rest
// of the line and must reply exactly once (or start a wait).
struct ControlRequest {
  std::string_view name;
  void (*handle)(Supervisor& s, Client& c, std::string_view rest);
};

// The request tables, one per concern; control.cpp looks a request up in each.
std::span<const ControlRequest> panel_requests();    // control.cpp: screen, keys, waits
std::span<const ControlRequest> port_requests();     // ports.cpp
std::span<const ControlRequest> device_requests();   // devices.cpp
std::span<const ControlRequest> file_requests();     // files.cpp
std::span<const ControlRequest> log_requests();      // logs.cpp
std::span<const ControlRequest> board_requests();    // control.cpp: end, stub-end
std::span<const ControlRequest> clock_requests();    // dev_clock.cpp: rtc, tod
std::span<const ControlRequest> readback_requests(); // readback.cpp: attrs, panel-state, panel-bytes...
std::span<const ControlRequest> value_requests();    // value_node.cpp: value-log
std::span<const ControlRequest> machine_requests();  // machine.cpp: memory
std::span<const ControlRequest> media_requests();    // media.cpp: medium, reboot
std::span<const ControlRequest> eeprom_requests();   // dev_eeprom.cpp: eeprom, eeprom-log

// ---- media.cpp ----------------------------------------------------------------

// A stick in the slot at start is mounted before the program runs, as the
// controller's boot does.
bool media_start(Supervisor& s, std::string& error);

// A description line given at run time ("fio 2", "stall sp1 700"): applies
// key + rest to a copy of the board's description; on success the caller
// applies what changed and stores the copy in s.opt.desc. On failure the
// client got its "err" reply.
bool live_description(Supervisor& s, Client& c, std::string_view key, std::string_view rest,
                      Description& updated);

}  // namespace board
