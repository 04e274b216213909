// The whole shell on a simulated controller with eth0 at 10.20.70.33/24,
// eth1 at 192.168.7.20/24 and the default route through 10.20.70.1: the
// start-up on the panel and in terminal mode, the main menu, a real test
// program started from it, the termination signals and the Ethernet screens.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <fcntl.h>
#include <sys/shm.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "om/datakey.h"
#include "om/command.h"
#include "om/datamod.h"
#include "om/nethelp.h"
#include "shell_board.h"

using namespace boardclient;
using namespace shelltest;

const char* opt_string = "";
char prog_name[32] = "shell_main_board_test";

namespace {

using Strings = std::vector<std::string>;

bool data_module_exists() { return shmget(DM_KEY, 0, 0) >= 0; }

// The handler shows the version screen before it removes the module.
bool data_module_gone_soon() {
  for (int i = 0; i < 3000 && data_module_exists(); ++i) usleep(20000);
  return !data_module_exists();
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : "|") + w;
  return out;
}

// A program run by its name is found in /bin; an emulator hands the program
// the path it found, so the name is put back.
Strings path_named(Strings vectors) {
  for (std::string& v : vectors)
    if (v.rfind("/bin/", 0) == 0) v.erase(0, 5);
  return vectors;
}

void write_datakey(const DatakeyRecord& record) {
  std::FILE* f = std::fopen("/dev/datakey", "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(&record, sizeof record, 1, f), 1u);
  std::fclose(f);
}

DatakeyRecord read_datakey() {
  DatakeyRecord record{};
  std::FILE* f = std::fopen("/dev/datakey", "rb");
  if (f != nullptr) {
    if (std::fread(&record, sizeof record, 1, f) != 1) record = DatakeyRecord{};
    std::fclose(f);
  }
  return record;
}

class MainBoard : public ShellBoard {
 protected:
  void TearDown() override {
    if (shell.pid > 0 && program_running(shell)) {
      kill(shell.pid, SIGKILL);
      program_wait(shell);
    }
    ShellBoard::TearDown();
  }

  // The shell in terminal mode, at its main menu.
  void start_terminal(std::vector<std::string> args = {}) {
    args.insert(args.begin(), {"./ombrisca", "-t"});
    ASSERT_TRUE(program_start(shell, args, Console::terminal));
    ASSERT_TRUE(program_wait_output(shell, "Enter Selection: ")) << shell.output;
  }

  // One key, then the text it causes.
  void key(const std::string& k, const char* then) {
    shell.output.clear();
    ASSERT_TRUE(program_send(shell, k));
    ASSERT_TRUE(program_wait_output(shell, then)) << "after " << k << ":\n" << shell.output;
  }

  // Waits until the panel was sent text (it may be drawn over at once);
  // what was sent after it stays for the next wait.
  bool wait_panel_sent(const std::string& text) {
    for (int i = 0; i < 3000; ++i) {
      if (auto at = sent.find(text); at != std::string::npos) {
        sent.erase(0, at + text.size());
        return true;
      }
      std::string more;
      if (!board_panel_bytes(board, more)) return false;
      sent += more;
      usleep(20000);
    }
    return false;
  }

  void press(const char* k, int row, const char* then) {
    ASSERT_TRUE(board_press(board, k));
    ASSERT_TRUE(board_wait_text(board, row, then)) << "after " << k << ":\n"
                                                   << board_screen_dump(board);
  }

  // Replaces system programs by recording stand-ins.
  void record(std::initializer_list<const char*> paths) {
    for (const char* path : paths)
      ASSERT_TRUE(write_text(path, read_text(SHELL_STANDIN), 0755)) << path;
  }

  Program shell;
  std::string sent;  // sent to the panel, not yet waited for
};

// --- start-up and main menu ------------------------------------------------------

TEST_F(MainBoard, OnThePanelTheShellWalksToCpuOsTestAndControlZRemovesTheDataModule) {
  ASSERT_TRUE(program_start(shell, {"./ombrisca"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "ATC Ombrisca")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 8, "Enter Selection:")) << board_screen_dump(board);
  EXPECT_NE(board_row(board, 2).find("Processor"), std::string::npos);
  EXPECT_NE(board_row(board, 7).find("Load Test"), std::string::npos);
  ASSERT_TRUE(board_wait_syslog(board, "fpApi 0 fioApi 0 T38 0"));
  EXPECT_TRUE(data_module_exists());

  // 0 does nothing on the panel; an unknown key says so.
  // (Each key after the screen the one before caused: keys that arrive
  // together are read as one.)
  board_panel_bytes(board, sent);
  sent.clear();
  ASSERT_TRUE(board_press(board, "0"));
  ASSERT_TRUE(wait_panel_sent("Enter Selection: "));
  ASSERT_TRUE(board_press(board, "x"));
  EXPECT_TRUE(wait_panel_sent("Invalid Selection"));
  ASSERT_TRUE(wait_panel_sent("Enter Selection: "));
  EXPECT_TRUE(program_running(shell));

  press("1", 2, "CPU/OS Test");
  press("1", 7, "CPU/OS Test Completed Successfully");
  // Back to the processor menu, the main menu, then control-Z ends the shell.
  press("x", 8, "Enter Selection");
  press("0", 2, "Processor");
  ASSERT_TRUE(board_press(board, "\x1a"));
  ExitStatus s = program_wait(shell);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_FALSE(data_module_exists());
  for (const std::string& r : board_syslog(board)) {
    if (r.find("Ombrisca") == std::string::npos) continue;
    EXPECT_EQ(r.rfind("<14>", 0), 0u) << r;  // LOG_USER | LOG_INFO
  }
}

TEST_F(MainBoard, InTerminalModeZeroQuitsAndTheEndOfInputQuits) {
  // The version screen, no key wait after it, the menu as lines.
  start_terminal();
  EXPECT_NE(shell.output.find(" ATC Ombrisca\n"), std::string::npos) << shell.output;
  EXPECT_NE(shell.output.find("Softwar Update"), std::string::npos) << shell.output;
  key("q", "Invalid Selection");
  key("0", "\n");
  ExitStatus s = program_wait(shell);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_FALSE(data_module_exists());

  Program again;
  ASSERT_TRUE(program_start(again, {"./ombrisca", "-t"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(again, "Enter Selection: "));
  close(again.term);
  again.term = -1;
  s = program_wait(again);
  EXPECT_TRUE(s.exited);
  EXPECT_FALSE(data_module_exists());
}

TEST_F(MainBoard, StartUpWritesTheDataModule) {
  ASSERT_EQ(dm_attach(&dm_ptr), 0);
  dm_ptr->load_running.fill(1);
  dm_ptr->load_stop = 1;
  dm_ptr->load_errors.fill(7);
  dm_ptr->fpApi = 1;
  dm_ptr->fioApi = 3;
  // sp1 and sp4 at 19200 bit/s before the start.
  for (const char* port : {"/dev/sp1", "/dev/sp4"}) {
    int fd = open(port, O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0) << port;
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfsetspeed(&t, B19200);
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
    close(fd);
  }
  start_terminal();
  EXPECT_EQ(dm_ptr->fpApi, 0u);
  EXPECT_EQ(dm_ptr->fioApi, 0u);
  EXPECT_EQ(dm_ptr->load_stop, 0u);
  for (std::size_t i = 0; i < LOAD_CHANNELS; ++i) {
    EXPECT_EQ(dm_ptr->load_running[i], 0u);
    EXPECT_EQ(dm_ptr->load_errors[i], 0u);
  }
  for (std::size_t i = 0; i < DM_PORTS; ++i) EXPECT_EQ(dm_ptr->ports[i].present, 1) << i;
  // sp1: left at 9600 bit/s (code 13), 8 bits, no parity; sp4 as it was
  // (19200, code 14).
  EXPECT_EQ(dm_ptr->ports[0].opts.speed, 13);
  EXPECT_EQ(dm_ptr->ports[0].opts.line_format, 0);
  EXPECT_EQ(dm_ptr->ports[3].opts.speed, 14);
  EXPECT_EQ(dm_ptr->ports[0].fc_mode, 0u);
  key("0", "\n");
  program_wait(shell);
  dm_detach();
}

TEST_F(MainBoard, TheProbeSetsSpiModeOnlyForTheSpiModules) {
  struct Case {
    const char* fio;
    const char* args;
    std::uint32_t t38;
    const char* log;
  };
  const Case cases[] = {
      {"219", "", 1, "T38 found 219"},   {"221", "", 1, "T38 found 221"},
      {"220", "", 0, "no T38 found 220"}, {"2", "", 0, "no T38 found 2"},
      {"none", "", 0, "no T38 found 0"},  {"none", "-S", 1, "T38 found"},
  };
  for (const Case& c : cases) {
    std::string reply;
    ASSERT_TRUE(board_request(board, std::string("fio ") + c.fio, reply)) << reply;
    ASSERT_EQ(dm_attach(&dm_ptr), 0);
    std::vector<std::string> args;
    if (c.args[0] != '\0') args.push_back(c.args);
    start_terminal(args);
    ASSERT_TRUE(board_wait_syslog(board, c.log)) << c.fio;
    EXPECT_EQ(dm_ptr->t38_found, c.t38) << c.fio << " " << c.args;
    key("0", "\n");
    program_wait(shell);
    dm_detach();
    dm_ptr = nullptr;
  }
}

TEST_F(MainBoard, TerminationSignalEndsTheShellUnlessTheInstallGuardHolds) {
  ASSERT_TRUE(program_start(shell, {"./ombrisca"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Enter Selection:")) << board_screen_dump(board);
  ASSERT_EQ(kill(shell.pid, SIGTERM), 0);
  ExitStatus s = program_wait(shell);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_FALSE(data_module_exists());
  // The shell has ended, but the board may still be taking in its last bytes.
  EXPECT_TRUE(board_wait_text(board, 1, "ATC Ombrisca")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_text(board, 2, "Version")) << board_screen_dump(board);

  // Guarded: the data module goes, the shell stays, for every signal.
  Program guarded;
  ASSERT_TRUE(program_start(guarded, {GUARDED_SHELL, "-t"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(guarded, "Enter Selection: ")) << guarded.output;
  for (int sig : {SIGTERM, SIGINT}) {
    guarded.output.clear();
    ASSERT_EQ(kill(guarded.pid, sig), 0);
    ASSERT_TRUE(program_wait_output(guarded, " ATC Ombrisca\n")) << guarded.output;
    EXPECT_TRUE(data_module_gone_soon());
    EXPECT_TRUE(program_running(guarded));
  }
  guarded.output.clear();
  ASSERT_TRUE(program_send(guarded, "x"));
  ASSERT_TRUE(program_wait_output(guarded, "Invalid Selection")) << guarded.output;
  ASSERT_TRUE(program_send(guarded, "\x1a"));
  s = program_wait(guarded);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

TEST_F(MainBoard, AWrongSizeSegmentFailsTheDataModule) {
  int id = shmget(DM_KEY, 16, IPC_CREAT | 0666);
  ASSERT_GE(id, 0);
  ASSERT_TRUE(program_start(shell, {"./ombrisca", "-t"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(shell, "Fail: opening data module: 22\n")) << shell.output;
  ExitStatus s = program_wait(shell);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  shmctl(id, IPC_RMID, nullptr);
}

// --- Ethernet --------------------------------------------------------------------

TEST_F(MainBoard, DhcpThenRestoreBringsTheFileBackByteExact) {
  const std::string original = read_text("/etc/network/interfaces");
  std::remove("/r0/interfaces");
  start_terminal();
  key("5", "Port 2");
  key("1", "Rstr orig IP");
  key("A", "Done");
  EXPECT_EQ(read_text("/etc/network/interfaces"),
            read_text(std::string(kSuiteDir) + "/dhcp_interfaces"));
  EXPECT_EQ(read_text("/r0/interfaces"), original);
  key("B", "Done");
  EXPECT_EQ(read_text("/etc/network/interfaces"), original);
  key("0", "Port 2");
}

TEST_F(MainBoard, RestoreFirstMakesTheBackupAndChangesNothing) {
  const std::string original = read_text("/etc/network/interfaces");
  std::remove("/r0/interfaces");
  start_terminal();
  key("5", "Port 2");
  key("1", "Rstr orig IP");
  key("b", "Done");
  EXPECT_EQ(read_text("/etc/network/interfaces"), original);
  EXPECT_EQ(read_text("/r0/interfaces"), original);
  Strings mounts;
  for (const auto& c : board_commands(board)) mounts.push_back(joined(c));
  EXPECT_EQ(mounts, (Strings{"mount|-n|-o|remount,rw|/", "mount|-n|-o|remount,ro|/"}));
}

TEST_F(MainBoard, DatakeyReadSetsEth0AndTheInterfacesFile) {
  record({"/bin/ifconfig", "/sbin/ifconfig"});
  const std::string original = read_text("/etc/network/interfaces");
  std::remove("/r0/interfaces");
  write_datakey(dk_record_build(inet_addr("10.9.8.7"), inet_addr("255.255.0.0"),
                                inet_addr("10.9.0.1")));
  start_terminal();
  key("5", "Port 2");
  key("1", "Rstr orig IP");
  key("9", "Write to Datakey");
  key("1", "DataKey found & Read");
  EXPECT_EQ(path_named(start_vectors()), (Strings{"ifconfig|eth0|10.9.8.7|netmask|255.255.0.0"}));
  std::string now = read_text("/etc/network/interfaces");
  EXPECT_NE(now.find("  address    10.9.8.7\n  netmask    255.255.0.0\n  gateway    10.9.0.1\n"),
            std::string::npos)
      << now;
  EXPECT_EQ(read_text("/r0/interfaces"), original);
}

TEST_F(MainBoard, DatakeyReadWithoutAGoodRecordChangesNothing) {
  record({"/bin/ifconfig", "/sbin/ifconfig"});
  const std::string original = read_text("/etc/network/interfaces");
  DatakeyRecord bad = dk_record_build(inet_addr("10.9.8.7"), inet_addr("255.255.0.0"),
                                      inet_addr("10.9.0.1"));
  bad.ip_address[3] ^= 1;
  struct Case {
    const char* what;
    const char* present;
  };
  for (const Case& c : {Case{"bad CRC", "\x01"}, Case{"no key", "\0"}}) {
    write_datakey(bad);
    std::FILE* f = std::fopen("/dev/datakeypresent", "wb");
    ASSERT_NE(f, nullptr);
    std::fputc(c.present[0], f);
    std::fclose(f);
    start_terminal();
    key("5", "Port 2");
    key("1", "Rstr orig IP");
    key("9", "Write to Datakey");
    key("1", "No DataKey or Header found");
    EXPECT_TRUE(start_vectors().empty()) << c.what;
    EXPECT_TRUE(board_commands(board).empty()) << c.what;
    EXPECT_EQ(read_text("/etc/network/interfaces"), original) << c.what;
    kill(shell.pid, SIGKILL);
    program_wait(shell);
    shell = Program{};
  }
}

TEST_F(MainBoard, DatakeyWriteStoresEth0sSettings) {
  start_terminal();
  key("5", "Port 2");
  key("1", "Rstr orig IP");
  key("9", "Write to Datakey");
  key("2", "DataKey found & Wrote");
  std::uint32_t a = 0, m = 0, g = 0;
  ASSERT_EQ(dk_record_check(read_datakey(), &a, &m, &g), 0);
  EXPECT_EQ(a, inet_addr("10.20.70.33"));
  EXPECT_EQ(m, inet_addr("255.255.255.0"));
  EXPECT_EQ(g, inet_addr("10.20.70.1"));
  bool prepared = false;
  for (const std::string& l : board_requests(board))
    prepared |= l.find("ioctl /dev/datakey 6") != std::string::npos;
  EXPECT_TRUE(prepared);
  key("A", "Enter Selection");  // does nothing in this menu
  EXPECT_EQ(shell.output.find("Invalid Selection"), std::string::npos) << shell.output;
  key("7", "Invalid Selection");
}

TEST_F(MainBoard, Eth1ScreensShowItsAddressAndLinkState) {
  start_terminal();
  key("5", "Port 2");
  key("2", "Stop port");
  key("1", "Any key to exit:");
  ASSERT_TRUE(program_wait_output(shell, "eth1 is up")) << shell.output;
  EXPECT_NE(shell.output.find("IP:       192.168.7.20\n"), std::string::npos) << shell.output;
  EXPECT_NE(shell.output.find("mask:     255.255.255.0\n"), std::string::npos) << shell.output;
  key("x", "Stop port");
  key("4", "done...");
  key("x", "Stop port");
  key("1", "eth1 is down");
  key("x", "Stop port");
  key("3", "done...");
  key("x", "Stop port");
  key("1", "eth1 is up");
}

TEST_F(MainBoard, Eth1EditorShiftsKeysAndCommits) {
  record({"/bin/ifconfig", "/sbin/ifconfig"});
  start_terminal();
  key("5", "Port 2");
  key("2", "Stop port");
  key("2", "next field");
  // Each pass ends with the cursor's move to column 26 of the field's row;
  // each key goes in after it. Sixteen keys: the first one typed drops out
  // of the 15-character field.
  ASSERT_TRUE(program_wait_output(shell, "26f")) << shell.output;
  for (char c : std::string("9010*111*222*233-255*255*000*000")) key(std::string(1, c), "26f");
  EXPECT_NE(shell.output.find("010.111.222.233"), std::string::npos) << shell.output;
  // Zero padding is decimal: the command gets the address as typed, never
  // read as octal (010 would be 8).
  key("A", "done...");
  EXPECT_EQ(path_named(start_vectors()), (Strings{"ifconfig|eth1|10.111.222.233|netmask|255.255.0.0"}));
  EXPECT_NE(read_text("/etc/network/interfaces").find("  address    10.111.222.233\n  netmask    255.255.0.0\n"),
            std::string::npos)
      << read_text("/etc/network/interfaces");
  key("?", "Invalid Selection");
}

TEST_F(MainBoard, EthernetTestSaysOkOnlyForALinkThatIsUp) {
  struct Case {
    const char* what;
    std::vector<const char*> command;  // run on the board first (none: as it is)
    const char* shown;
    const char* not_shown;
    std::vector<const char*> undo;
  };
  const Case cases[] = {
      {"up and running", {}, "Seems ok to me", "eth0 is down", {}},
      {"taken down", {"ifconfig", "eth0", "down"}, "eth0 is down", "Seems ok to me", {"ifconfig", "eth0", "up"}},
      {"no carrier: the far end is down", {"ifconfig", "eth1", "down"}, "eth0 is down", "Seems ok to me",
       {"ifconfig", "eth1", "up"}},
  };
  start_terminal();
  key("5", "Port 2");
  key("1", "Rstr orig IP");
  key("9", "Write to Datakey");
  for (const Case& c : cases) {
    if (!c.command.empty()) {
      ASSERT_EQ(cmd_run(c.command), 0) << c.what;
    }
    // The kernel settles the link state a moment after the command.
    const int want = c.command.empty() ? 1 : 0;
    for (int i = 0; i < 500 && if_link_up("eth0") != want; ++i) usleep(20000);
    ASSERT_EQ(if_link_up("eth0"), want) << c.what;
    key("6", c.shown);
    EXPECT_EQ(shell.output.find(c.not_shown), std::string::npos) << c.what << "\n" << shell.output;
    if (!c.undo.empty()) {
      ASSERT_EQ(cmd_run(c.undo), 0) << c.what;
    }
  }
}

TEST_F(MainBoard, AddressEditorsCommitNothingThatIsNoAddress) {
  record({"/bin/ifconfig", "/sbin/ifconfig", "/bin/route", "/sbin/route"});
  const std::string interfaces = read_text("/etc/network/interfaces");
  const std::string hosts = read_text("/etc/hosts");
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> path;  // keys and what each shows, from the main menu
    const char* editor_key;
    const char* start;  // the value the entry window starts with
    std::string typed;  // then 'A'
  };
  const std::vector<std::pair<const char*, const char*>> port1 = {{"5", "Port 2"}, {"1", "Rstr orig IP"}};
  const std::vector<std::pair<const char*, const char*>> settings = {
      {"5", "Port 2"}, {"1", "Rstr orig IP"}, {"9", "Write to Datakey"}};
  // Keys push the old value out of the entry window from the left: what is
  // left of it is no address.
  const Case cases[] = {
      {"eth0's address: ten keys leave \"3\"", port1, "4", "10.20.70.33", "10*20*70*5"},
      {"the logging host of three octets", port1, "3", "10.20.70.1", "123"},
      {"the gateway of three octets", settings, "3", "10.20.70.1", "123"},
      {"the netmask with a leading dot", settings, "4", "255.255.255.0", "123"},
  };
  auto expect_nothing_changed = [&](const char* what) {
    EXPECT_EQ(shell.output.find("done..."), std::string::npos) << what << "\n" << shell.output;
    EXPECT_TRUE(start_vectors().empty()) << what;
    EXPECT_TRUE(board_commands(board).empty()) << what;
    EXPECT_EQ(read_text("/etc/network/interfaces"), interfaces) << what;
    EXPECT_EQ(read_text("/etc/hosts"), hosts) << what;
    kill(shell.pid, SIGKILL);
    program_wait(shell);
    shell = Program{};
  };
  for (const Case& c : cases) {
    start_terminal();
    for (const auto& [k, then] : c.path) key(k, then);
    // Each key after the window it answers: the window is the last line of
    // the entry screen.
    std::string window = c.start;
    window.resize(24, ' ');
    key(c.editor_key, (window + "\n").c_str());
    for (char k : c.typed) {
      window = window.substr(1) + (k == '*' ? '.' : k);
      key(std::string(1, k), (window + "\n").c_str());
    }
    key("A", "Error: bad address");
    expect_nothing_changed(c.what);
  }
  // eth1's editor: a blank left inside the address.
  start_terminal();
  key("5", "Port 2");
  key("2", "Stop port");
  key("2", "26f");
  key("1", "92.168.7.20   1");
  key("A", "Error: bad address");
  expect_nothing_changed("eth1's address with a blank inside");
}

}  // namespace
