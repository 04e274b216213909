// boardsim: a simulated controller. One process (the supervisor) builds the
// board's namespaces and root, owns the emulated devices and serves the
// control socket; the board's init (pid 1 of the board) runs the program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "clock_model.h"
#include "fio_module.h"
#include "eeprom.h"
#include "loader.h"
#include "panel.h"

namespace board {

// ---- the board description -------------------------------------------------

enum class Attach : std::uint8_t { none, loopback, cable, peer, device };

// One thing plugged into a port.
struct PortAttach {
  Attach kind = Attach::none;
  std::string arg;             // cable: the other port; device: the emulator
  bool rts = false;            // cable: each end's RTS drives the far CTS and DCD
};

struct PortSetup {
  std::string node;                 // "sp1"
  std::vector<PortAttach> attached; // empty: nothing on the line
};

// A memory-like node: a regular file, or (with more than one content) a FIFO
// that serves one content per open.
struct FileSetup {
  std::string node;            // "datakey", "misc/rtc"
  std::vector<std::string> contents;
  bool sequence = false;       // served as a FIFO, one content per open
  bool value = false;          // a one-byte state node: every read gives it, every write sets it
};

struct NetAddress {
  std::string dev;             // eth0, eth1
  std::string cidr;            // 10.20.70.10/24
};

enum class Arch : std::uint8_t { native, ppc };

struct Description {
  Arch arch = Arch::native;
  panel::PanelConfig panel;
  // The panel's display device /dev/sci; without it the panel is reached
  // only through its serial port /dev/sp6.
  bool panel_display = true;
  // Without it ("panel serial none") /dev/sp6 is an ordinary serial port that
  // takes attachments, and the panel is reached only through /dev/sci.
  bool panel_serial = true;
  std::vector<PortSetup> ports;    // every serial node of the port table
  std::vector<FileSetup> files;
  std::vector<NetAddress> addresses;
  std::vector<std::string> links_down;  // eth0, eth1: left down at the start
  std::string default_route;       // gateway, "" = none
  std::string hostname = "controller";
  std::string r0_size = "1m";      // "none": no /r0 at all
  bool r0_full = false;            // /r0/filler takes all of /r0's room
  std::string opt_size = "16m";    // /opt, the flash file system, holding the suite
  std::string sram_size;           // /sram, the battery-backed RAM disk ("" = none)
  // Physical memory as the programs see it (sysconf, sysinfo), in bytes.
  std::uint64_t mem_total = 64ull << 20;
  std::uint64_t mem_free = 48ull << 20;
  std::string install_prefix;      // a `cmake --install` prefix ("" = empty suite dir)
  std::vector<std::string> ro_dirs;  // host directories visible read-only at their own path
  // The field-I/O module on /dev/sp5s (device "fio") and behind
  // /dev/manufacturer; none unless a "fio" line fits one.
  fiosim::ModuleConfig fio;
  // The RTC behind /dev/misc/rtc and the TOD device /dev/tod.
  clocksim::RtcConfig rtc;
  clocksim::TodConfig tod;
  // Ports whose next modem-line request the board answers late, by node,
  // in milliseconds (a line that hangs in the driver).
  std::map<std::string, long> stalls;
  // Ports whose synchronous mode request fails, by node, with this errno.
  std::map<std::string, int> mode_fails;
  // SPI boot loaders by node ("manufacturer", "reserved"); a loader answers
  // on its node in place of anything else there.
  std::map<std::string, loadersim::Config> loaders;
  // SPI nodes ("manufacturer", "reserved") whose device clocks back what it
  // receives; value unused.
  std::map<std::string, bool> spi_echo;
  // /dev/eeprom: the plain file of `files`, or (spi) a raw pty with the
  // EEPROM answering each write.
  eepromsim::Config eeprom;
  std::string preload_native;      // host paths of the preload library
  std::string preload_ppc;
  // The install medium: directories (as the board sees them) that the mount
  // stub mounts for a USB stick (/dev/sda1) and for an NFS share; "" = absent.
  std::string medium_usb;
  std::string medium_nfs;
  // The reboot, halt and poweroff stubs record their call and return 0
  // instead of ending the board, so that a test sees what the program did.
  bool reboot_returns = false;
};

// The serial device nodes of the controller's port table (all but the SPI
// node /dev/manufacturer), in table order. sp6 is the panel's serial port.
inline constexpr std::string_view kSerialNodes[] = {
    "sp1",  "sp1s", "sp1sa", "sp1sb", "sp1sc", "sp1sd", "sp1se", "sp2",  "sp2s",
    "sp2sa", "sp2sb", "sp2sc", "sp2sd", "sp2se", "sp3",  "sp3s", "sp3se", "sp3sf",
    "sp4",  "sp5",  "sp5s", "sp5se", "sp5sf", "sp6",  "sp8",  "sp8s"};
inline constexpr std::string_view kPanelNode = "sci";
inline constexpr std::string_view kPanelFallbackNode = "sp6";
// A node's name below /dev: "sp1" for "/dev/sp1" and for "sp1".
std::string node_name(std::string_view node);

// The default board: every port unattached, the memory nodes present with
// plausible contents.
Description default_description();
// Applies one description line ("port sp1 loopback", "file datakey hex:00"...).
bool apply_line(Description& d, std::string_view line, std::string& error);
// Applies a description file.
bool apply_file(Description& d, const std::string& path, std::string& error);
// Content spec ("text:...", "hex:...", "zero:N", "path:FILE") to bytes.
bool parse_content(std::string_view spec, std::string& out, std::string& error);
// "none", or one or more of "loopback", "peer", "cable PORT", "device NAME"
// separated by commas.
bool parse_attach(std::string_view how, std::vector<PortAttach>& list, std::string& error);

// ---- running a board ----------------------------------------------------------

struct RunOptions {
  Description desc;
  std::vector<std::string> argv;   // the program and its arguments
  bool view = false;               // draw the panel on the caller's terminal
  bool on_panel = false;           // the program's descriptors 0 and 1 on /dev/sci
  std::string cwd;                 // working directory of the program ("" = keep)
  bool verbose = false;
};

// Runs the board to its end; returns boardsim's exit status.
int run_board(const RunOptions& opt);

// Exit statuses of a board that did not end by its program's exit.
inline constexpr int kStatusReboot = 100;
inline constexpr int kStatusHalt = 101;
inline constexpr int kStatusPoweroff = 102;
inline constexpr int kStatusSetupFailed = 125;

// ---- the recording stubs ------------------------------------------------------

// The programs that would act on the machine itself; inside the board they
// are links to boardsim, which records their argument vectors.
inline constexpr std::string_view kStubNames[] = {"mount", "umount",   "reboot", "halt",
                                                  "poweroff", "hwclock", "date", "syslogd", "kill"};
bool is_stub_name(std::string_view argv0);
int run_stub(int argc, char** argv);
// The stubs that act inside the board after recording (stub_media.cpp): the
// install medium's mount and umount, the log daemon's stand-in, kill.
// False: not theirs, the call is only recorded.
bool run_acting_stub(int argc, char** argv, int& status);
// Appends a call (its argument vector) to a command log (stub.cpp).
bool log_command(const std::string& log, const std::vector<std::string>& argv);

// The install medium's mount as the mount stub and the stick's hot-plug do
// it, inside the board's root (stub_media.cpp). System calls only, so that a
// child forked from the supervisor, which has threads, may make them.
// Mounts dir at target: 0, or the errno of a mount that fails (EBUSY: the
// same medium shows there already; over another it stacks, as the kernel's).
int mount_medium_dir(const char* dir, const char* target);
// Unmounts target while it shows dir (detached, as a pulled stick is): 0
// also when it does not.
int unmount_medium_dir(const char* dir, const char* target);

// Paths inside the board.
inline constexpr const char* kRunDir = "/run/boardsim";
inline constexpr const char* kCommandLog = "/run/boardsim/commands";
inline constexpr const char* kStubBinary = "/run/boardsim/boardsim";
inline constexpr const char* kDevSocket = "/run/boardsim/devreq";
inline constexpr const char* kSuiteDir = "/opt/tovrin/ombrisca";
// The USB stick's device and where the controller's hot-plug mounts it.
inline constexpr const char* kStickDevice = "/dev/sda1";
inline constexpr const char* kStickMountPoint = "/media/sda1";

}  // namespace board
