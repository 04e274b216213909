// The shell's port tests, Ethernet, More and software update menus end to
// end on the station board: every item starts the installed program (or
// opens the shell's own screen), which is seen, ended the way it allows, and
// the shell's menu is seen again. Everything runs inside the board: the
// network commands, mounts and files these screens touch are the board's.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

#include "shell_e2e.h"

using namespace shelle2e;
using namespace boardclient;

namespace {

// ---- main-menu key 4: the port tests ------------------------------------------

constexpr Nav kToPorts{"4", 1, "ATC Port Tests"};
constexpr Nav kToAsync{"1", 1, "ATC Async Loopback Tests"};
constexpr Nav kToSync{"2", 1, "ATC Sync Loopback Tests"};
constexpr Nav kToSettings{"A", 1, "ATC Async Port Settings"};
constexpr Screen kAsyncMenu{1, "ATC Async Loopback Tests"};
constexpr Screen kSyncMenu{1, "ATC Sync Loopback Tests"};
constexpr Screen kSettingsMenu{1, "ATC Async Port Settings"};

// The loopback tests end by themselves; their verdict in the syslog names
// the port they were given, so a port in the wrong slot shows.
const MenuRow kPortRows[] = {
    {"om_sploop1_sp1",
     {kToPorts, kToAsync, {"1", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp1", nullptr}}},
     kAsyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp1"},
    {"om_sploop1_sp2",
     {kToPorts, kToAsync, {"2", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp2", nullptr}}},
     kAsyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp2"},
    {"om_sploop1_sp3",
     {kToPorts, kToAsync, {"3", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp3", nullptr}}},
     kAsyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp3"},
    {"om_sploop1_sp4",
     {kToPorts, kToAsync, {"4", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp4", nullptr}}},
     kAsyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp4"},
    {"om_sploop1_sp8",
     {kToPorts, kToAsync, {"6", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp8", nullptr}}},
     kAsyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp8"},
    {"om_sploop2_sp1_sp2",
     {kToPorts, kToAsync, {"7", 1, "Port-Port Loopback Test"}},
     {{{kSyslog, "Fail: Receiver timeout on /dev/sp2", nullptr}}},
     kAsyncMenu,
     "the station plugs sp1 and sp2 each on its own, no cable joins them: the "
     "first transfer finds nothing on sp2",
     "./om_sploop2|/dev/sp1|/dev/sp2"},
    {"om_spseta_sp1",
     {kToPorts, kToAsync, kToSettings, {"1", 1, "/dev/sp1 Port Parameters"}},
     // 1 steps the flow-control mode, 0 ends the viewer.
     {{{4, "Baude:    9600", nullptr}, {8, "Select Option:", "1"}, {2, "1) FC Mode: 1", "0"}}},
     kSettingsMenu,
     nullptr,
     "om_spseta|/dev/sp1"},
    {"om_spseta_sp2",
     {kToPorts, kToAsync, kToSettings, {"2", 1, "/dev/sp2 Port Parameters"}},
     {{{8, "Select Option:", "0"}}},
     kSettingsMenu,
     nullptr,
     "om_spseta|/dev/sp2"},
    {"om_spseta_sp3",
     {kToPorts, kToAsync, kToSettings, {"3", 1, "/dev/sp3 Port Parameters"}},
     {{{8, "Select Option:", "0"}}},
     kSettingsMenu,
     nullptr,
     "om_spseta|/dev/sp3"},
    {"om_spseta_sp4",
     {kToPorts, kToAsync, kToSettings, {"4", 1, "/dev/sp4 Port Parameters"}},
     {{{8, "Select Option:", "0"}}},
     kSettingsMenu,
     nullptr,
     "om_spseta|/dev/sp4"},
    {"om_spseta_sp8",
     {kToPorts, kToAsync, kToSettings, {"6", 1, "/dev/sp8 Port Parameters"}},
     {{{8, "Select Option:", "0"}}},
     kSettingsMenu,
     nullptr,
     "om_spseta|/dev/sp8"},
    {"om_sploop1_sp1s",
     {kToPorts, kToSync, {"1", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp1s", nullptr}}},
     kSyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp1s"},
    {"om_sploop1_sp2s",
     {kToPorts, kToSync, {"2", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp2s", nullptr}}},
     kSyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp2s"},
    {"om_sploop1_sp3s",
     {kToPorts, kToSync, {"3", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp3s", nullptr}}},
     kSyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp3s"},
    {"om_sploop1_sp5s",
     {kToPorts, kToSync, {"4", 1, "Port Loopback Test"}},
     {{{kSyslog, "Fail: Receiver timeout on /dev/sp5s", nullptr}}},
     kSyncMenu,
     "the station gives sp5s the field-I/O module and the cable to sp3s, no "
     "plug: nothing comes back",
     "./om_sploop1|/dev/sp5s"},
    {"om_sploop1_sp8s",
     {kToPorts, kToSync, {"5", 1, "Port Loopback Test"}},
     {{{kSyslog, "Pass: Port Loopback Test Complete: /dev/sp8s", nullptr}}},
     kSyncMenu,
     nullptr,
     "./om_sploop1|/dev/sp8s"},
    {"om_sploop2_sp1s_sp2s",
     {kToPorts, kToSync, {"6", 1, "Port-Port Loopback Test"}},
     {{{kSyslog, "Fail: Receiver timeout on /dev/sp2s", nullptr}}},
     kSyncMenu,
     "the station plugs sp1s and sp2s each on its own, no cable joins them",
     "./om_sploop2|/dev/sp1s|/dev/sp2s|-h"},
    {"om_sploop2_sp3s_sp5s",
     {kToPorts, kToSync, {"7", 1, "Port-Port Loopback Test"}},
     // A pass waits 10 s for a key; any key ends it.
     {{{8, "Pass: Loopback /dev/sp3s<->/dev/sp5s", "x"}}},
     kSyncMenu,
     nullptr,
     "./om_sploop2|/dev/sp3s|/dev/sp5s|-h"},
};

// ---- main-menu key 5: Ethernet -------------------------------------------------

constexpr Nav kToEthernet{"5", 1, "Ethernet Tests"};
constexpr Nav kToPort1{"1", 1, "Ethernet Port 1"};
constexpr Nav kToPort2{"2", 1, "Ethernet Port 2"};
constexpr Nav kToEthSettings{"9", 1, "Ethernet Settings"};
constexpr Screen kPort1Menu{1, "Ethernet Port 1"};
constexpr Screen kPort2Menu{1, "Ethernet Port 2"};
constexpr Screen kEthSettingsMenu{1, "Ethernet Settings"};
constexpr const char* kEntry = "Internet Logging Server Entry";

// Every entry screen is left with B (forget it), so no setting changes.
const MenuRow kEthernetRows[] = {
    // The listing shows the interfaces in the order the system lists them.
    {"eth0_mac",
     {kToEthernet, kToPort1, {"1", 0, "eth0="}},
     {{{0, "eth1=", nullptr}}},
     kPort1Menu,
     "the hardware addresses are the board's veth pair's, new with every board"},
    {"eth0_ip",
     {kToEthernet, kToPort1, {"2", 0, "eth0=010.020.070.010"}},
     {{{0, "eth1=192.168.007.020", nullptr}}},
     kPort1Menu},
    {"tovlogger_entry", {kToEthernet, kToPort1, {"3", 1, kEntry}}, {{{1, kEntry, "B"}}}, kPort1Menu},
    {"eth0_address_entry", {kToEthernet, kToPort1, {"4", 1, kEntry}}, {{{1, kEntry, "B"}}}, kPort1Menu},
    {"dhcp_then_restore",
     {kToEthernet, kToPort1, {"A", kSent, "Done"}},
     // The board's interfaces file goes to DHCP and back to the saved one.
     {{{8, "Done", "B"}, {kSent, "Done", nullptr}}},
     kPort1Menu},
    {"datakey_read",
     {kToEthernet, kToPort1, kToEthSettings, {"1", 5, "No DataKey or Header found"}},
     {},
     kEthSettingsMenu,
     "the station's key holds the test pattern, not a network record"},
    {"datakey_write",
     {kToEthernet, kToPort1, kToEthSettings, {"2", 6, "DataKey found & Wrote"}},
     {},
     kEthSettingsMenu},
    {"gateway_entry",
     {kToEthernet, kToPort1, kToEthSettings, {"3", 1, kEntry}},
     {{{1, kEntry, "B"}}},
     kEthSettingsMenu},
    {"netmask_entry",
     {kToEthernet, kToPort1, kToEthSettings, {"4", 1, kEntry}},
     {{{1, kEntry, "B"}}},
     kEthSettingsMenu},
    {"eth0_start_stop",
     {kToEthernet, kToPort1, kToEthSettings, {"5", 1, "Start/Stop Port 1"}},
     // Each screen runs its command, says so, and waits for a key; a key
     // that is no item leaves the start/stop menu.
     {{{1, "Start/Stop Port 1", "1"},
       {6, "done...", "x"},
       {1, "Start/Stop Port 1", "2"},
       {6, "done...", "x"},
       {1, "Start/Stop Port 1", "0"}}},
     kEthSettingsMenu},
    {"ethernet_test", {kToEthernet, kToPort1, kToEthSettings, {"6", 5, "Seems ok to me"}}, {},
     kEthSettingsMenu},
    {"eth1_show",
     {kToEthernet, kToPort2, {"1", 1, "Get IP"}},
     {{{3, "192.168.7.20", nullptr}, {6, "eth1 is up", "x"}}},
     kPort2Menu},
    {"eth1_set",
     {kToEthernet, kToPort2, {"2", 1, "Set IP"}},
     {{{3, "192.168.7.20", nullptr}, {4, "255.255.255.0", "B"}}},
     kPort2Menu},
    {"eth1_start", {kToEthernet, kToPort2, {"3", 1, "Start IP"}}, {{{6, "done...", "x"}}},
     kPort2Menu},
    {"eth1_stop", {kToEthernet, kToPort2, {"4", 1, "Stop IP"}}, {{{6, "done...", "x"}}},
     kPort2Menu},
};

// ---- main-menu key 9: More -------------------------------------------------------

constexpr Nav kToMore{"9", 1, "More Options"};
constexpr Screen kMoreMenu{1, "More Options"};
constexpr const char* kLastPage = "Press 1 to 3 or other for next";

// The media the board mounts: a stick and a share, one file each, so a row
// shows which of them the browser lists.
constexpr const char* kUsbDir = "/tmp/e2e-usb";
constexpr const char* kUsbFile = "readme.txt";
constexpr const char* kNfsDir = "/tmp/e2e-nfs";
constexpr const char* kNfsFile = "notes.txt";

const MenuRow kMoreRows[] = {
    // Picking the plain file, no package, ends the browser at once; any
    // other key would leave the last page up for its 30 s read time-out.
    {"usb_dir",
     {kToMore, {"1", 0, kLastPage}},
     {{{0, "3)readme.txt", "3"}, {kSent, "opendir failed", nullptr}}},
     kMoreMenu},
    {"production",
     {kToMore, {"2", kSyslog, "Found a 2070-8 FIO"}},
     {{{kSyslog, "Found a 2070-8 FIO", "kill:production"}}},
     {1, "ATC Ombrisca"},
     "the throughput test runs until a stop signal; it took the panel's serial "
     "line, so the keys go there until the More menu's 10 s time-out brings back "
     "the main menu",
     "./production"},
    {"log_management",
     {kToMore, {"3", 1, "Log Management"}},
     {{{1, "Log Management", "1"},
       {7, "Enabled log", "2"},
       {7, "Disabled log", "3"},
       {7, "Cleared log", "x"}}},
     kMoreMenu},
    {"version",
     {kToMore, {"4", 2, "Version 0.18"}},
     {{{2, "Version 0.18", "8"}}},
     kMoreMenu,
     "the next key acts on the More menu; one it does not know draws it again"},
    {"nfs_mount",
     {kToMore, {"5", 0, kLastPage}},
     {{{kSent, "Mounting NFS and..", nullptr},
       {0, "3)notes.txt", "3"},
       {kSent, "opendir failed", nullptr}}},
     kMoreMenu},
    {"linesync",
     {kToMore, {"6", 8, "linesync, now press key"}},
     {{{8, "linesync, now press key", "x"}}},
     kMoreMenu},
};

// ---- main-menu key 7: software update -------------------------------------------

constexpr Nav kToUpdate{"7", 1, "Update or Intall Menu"};
constexpr Screen kUpdateMenu{1, "Update or Intall Menu"};

// Without a medium and without archives in /opt no screen offers a choice:
// each is shown and left. Keys 4 and 5 (burn-in boot, reboot) end the shell
// by rebooting and have no screen.
const MenuRow kUpdateRows[] = {
    {"suite", {kToUpdate, {"1", 1, "Install Ombrisca"}}, {{{2, "Insert USB", "0"}}}, kUpdateMenu},
    {"control", {kToUpdate, {"2", 1, "Install Control"}}, {{{2, "Insert USB", "0"}}}, kUpdateMenu},
    {"linux", {kToUpdate, {"3", 1, "Update Linux"}}, {{{2, "Insert USB", "0"}}}, kUpdateMenu},
    {"kro", {kToUpdate, {"6", 1, "Install KRO"}}, {{{2, "Insert USB", "0"}}}, kUpdateMenu},
    {"tyx", {kToUpdate, {"7", 1, "Install TYX"}}, {{{2, "Insert USB", "0"}}}, kUpdateMenu},
};

bool put_file(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  std::fputs(text, f);
  return std::fclose(f) == 0;
}

// A medium directory with the package directory and one file in it.
bool make_medium(const char* dir, const char* file) {
  std::string tovrin = std::string(dir) + "/tovrin";
  mkdir(dir, 0755);
  mkdir(tovrin.c_str(), 0755);
  return put_file(tovrin + "/" + file, "not a package\n");
}

// Waits until the board has no process of that name (a zombie included).
bool none_left(const char* name) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!pids_named(name).empty()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

using PortsPath = MenuPathTest;
using EthernetPath = MenuPathTest;
using MorePath = MenuPathTest;
using UpdatePath = MenuPathTest;

TEST_P(PortsPath, StartsTheProgramAndTheShellComesBack) {
  ASSERT_TRUE(start_shell(board, shell));
  EXPECT_TRUE(run_row(shell, GetParam())) << (GetParam().note ? GetParam().note : "");
}

TEST_P(EthernetPath, ShowsTheScreenAndTheShellComesBack) {
  ASSERT_TRUE(start_shell(board, shell));
  EXPECT_TRUE(run_row(shell, GetParam())) << (GetParam().note ? GetParam().note : "");
}

TEST_P(MorePath, ShowsTheScreenAndTheShellComesBack) {
  ASSERT_TRUE(make_medium(kUsbDir, kUsbFile));
  ASSERT_TRUE(make_medium(kNfsDir, kNfsFile));
  // A stick in the slot is mounted at once; the share's mount then stacks
  // over it, but the USB mount that follows stacks the stick over the share
  // again, as on a controller, and the browser lists the stick: the share's
  // row runs without one.
  if (std::string_view(GetParam().name) != "nfs_mount") {
    ASSERT_TRUE(board_medium(board, "usb", kUsbDir)) << board.error;
  }
  ASSERT_TRUE(board_medium(board, "nfs", kNfsDir)) << board.error;
  ASSERT_TRUE(start_shell(board, shell));
  EXPECT_TRUE(run_row(shell, GetParam())) << (GetParam().note ? GetParam().note : "");
  // The throughput test's stop ends its workers too: none is left behind.
  EXPECT_TRUE(none_left("production")) << GetParam().name;
}

TEST_P(UpdatePath, ShowsTheScreenAndInstallsNothing) {
  ASSERT_TRUE(start_shell(board, shell));
  EXPECT_TRUE(run_row(shell, GetParam())) << (GetParam().note ? GetParam().note : "");
  // No mount, no reboot: the stubs recorded nothing.
  EXPECT_TRUE(board_commands(board).empty());
}

INSTANTIATE_TEST_SUITE_P(Ports, PortsPath, ::testing::ValuesIn(kPortRows), row_name);
INSTANTIATE_TEST_SUITE_P(Ethernet, EthernetPath, ::testing::ValuesIn(kEthernetRows), row_name);
INSTANTIATE_TEST_SUITE_P(More, MorePath, ::testing::ValuesIn(kMoreRows), row_name);
INSTANTIATE_TEST_SUITE_P(Update, UpdatePath, ::testing::ValuesIn(kUpdateRows), row_name);

// ---- the port echo tests: started in the background ----------------------------

struct EchoRow {
  const char* name;
  const char* key;   // in the port tests menu
  const char* node;  // the port the echo test serves
  const char* line;  // its time line begins so
  const char* launch;
};

void PrintTo(const EchoRow& row, std::ostream* os) { *os << row.name; }

const EchoRow kEchoRows[] = {
    {"om_sptest_sp1", "3", "sp1", "port /dev/sp1 ", "./om_sptest|/dev/sp1"},
    {"om_sptest_sp2", "4", "sp2", "port /dev/sp2 ", "./om_sptest|/dev/sp2"},
};

// Reads what the program sent to the peer until text is in it.
bool peer_sees(Board& b, const char* node, const std::string& text, std::string& got) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (got.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    got += board_peer_read(b, node, text.size(), 1000);
  }
  return true;
}

class EchoPath : public boardclient::BoardTest, public ::testing::WithParamInterface<EchoRow> {
 protected:
  void TearDown() override {
    stop_shell(shell);
    boardclient::BoardTest::TearDown();
  }
  Shell shell;
};

// The echo test draws nothing: the shell's menu is back at once, and the
// program is seen on its port (its time line, then the bytes it echoes);
// the byte 3 ends it.
TEST_P(EchoPath, RunsInTheBackgroundOnItsPortUntilTheEndByte) {
  const EchoRow& row = GetParam();
  ASSERT_TRUE(board_attach(board, row.node, "peer")) << board.error;
  ASSERT_TRUE(start_shell(board, shell));
  ASSERT_TRUE(press(shell, kToPorts.key));
  ASSERT_TRUE(wait_for(shell, 1, kToPorts.text));
  ASSERT_TRUE(press(shell, row.key));
  ASSERT_TRUE(wait_for(shell, kSent, "Enter Selection"));
  EXPECT_NE(read_file(shell.errors_path).find(trace_line(row.launch)), std::string::npos)
      << row.name << ": not started as " << trace_line(row.launch);

  std::string got;
  EXPECT_TRUE(peer_sees(board, row.node, row.line, got)) << row.name << ": " << got;
  got.clear();
  ASSERT_TRUE(board_peer_write(board, row.node, "echo me"));
  EXPECT_TRUE(peer_sees(board, row.node, "echo me", got)) << row.name << ": " << got;

  ASSERT_TRUE(board_peer_write(board, row.node, "\x03"));
  EXPECT_TRUE(none_left("om_sptest")) << row.name << ": still there after the end byte";

  // The shell is still at its menu and takes keys.
  ASSERT_TRUE(press(shell, "0"));
  EXPECT_TRUE(wait_for(shell, 1, "ATC Ombrisca"));
}

std::string echo_name(const ::testing::TestParamInfo<EchoRow>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Ports, EchoPath, ::testing::ValuesIn(kEchoRows), echo_name);

}  // namespace
