// Network settings on a simulated controller with eth0 at 10.20.70.33/24,
// eth1 at 192.168.7.20/24 and the default route through 10.20.70.1: the
// address entry, the interface listing, start and stop, the interfaces-file
// commits and the logging host's line of /etc/hosts.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "om/command.h"
#include "shell_board.h"

using namespace boardclient;
using namespace shelltest;

// Both globals are defined at namespace scope with external linkage, so other code in the test
// program can refer to them; the 23-character name fits in the 32-byte array with its terminating
// null.
const char* opt_string = "";
char prog_name[32] = "shell_netset_board_test";

namespace {

using Strings = std::vector<std::string>;

// Runs a command with its output captured into a zero-filled 4096-byte buffer and returns the text
// up to the first null; the exit status of cmd_run is ignored.
std::string run_output(std::initializer_list<const char*> argv) {
  std::array<char, 4096> buf{};
  CmdRun how;
  how.out = CmdOutput::capture;
  how.capture = buf;
  cmd_run(argv, &how);
  return buf.data();
}

// Takes the string by value and lowers it in place; each char goes through unsigned char because
// std::tolower is undefined for negative values other than EOF.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The hardware address as BusyBox's ifconfig shows it, in lower case.
std::string mac_of(const char* name) {
  // The address is the 17 characters after "HWaddr " (7 characters skipped), six two-digit hex
  // pairs joined by five colons; with no "HWaddr " the result is empty, so an expected listing
  // would carry "eth0=" with nothing after it.
  std::string out = run_output({"ifconfig", name});
  auto at = out.find("HWaddr ");
  return at == std::string::npos ? "" : lower(out.substr(at + 7, 17));
}

// Fixture for the network-settings entries: adds terminal key feeding and a joined view of the
// board's recorded commands to ShellBoard.
class NetsetBoard : public ShellBoard {
 protected:
  // Sends keys one by one in terminal mode, each after the screen it answers.
  void keys(Program& p, const std::string& keys, const char* screen) {
    // Each key waits for its prompt first; clearing p.output afterwards makes the next wait match
    // only text printed after this key, not an earlier copy of the same prompt.
    for (char k : keys) {
      ASSERT_TRUE(program_wait_output(p, screen)) << p.output;
      p.output.clear();
      ASSERT_TRUE(program_send(p, std::string(1, k)));
    }
  }

  // The stub calls of mount, as "mount|-n|-o|remount,rw|/".
  Strings mounts() {
    // Joins every command that board_commands reports, not only mount calls, so any other recorded
    // command makes a comparison with kRemounts fail.
    Strings out;
    for (const auto& c : board_commands(board)) {
      std::string joined;
      for (const std::string& w : c) joined += (joined.empty() ? "" : "|") + w;
      out.push_back(joined);
    }
    return out;
  }
};

// A program run by its name is found in /bin (PATH's first directory); an
// emulator hands the program the path it found, so the name is put back.
Strings path_named(Strings vectors) {
  // rfind at position 0 is a starts-with test; only a "/bin/" prefix is stripped, e.g.
  // "/bin/cp|-f|..." becomes "cp|-f|...", while "/sbin/route|..." stays whole, which is why
  // expected vectors keep "/sbin/" but not "/bin/".
  for (std::string& v : vectors)
    if (v.rfind("/bin/", 0) == 0) v.erase(0, 5);
  return vectors;
}

// Each commit that runs anything is bracketed by one read-write remount of / and one read-only
// remount, in that order.
const Strings kRemounts = {"mount|-n|-o|remount,rw|/", "mount|-n|-o|remount,ro|/"};

// --- address entry ---------------------------------------------------------------

TEST_F(NetsetBoard, AddressEntryShiftsKeysThroughTheWindow) {
  struct Case {
    const char* what;
    const char* start;
    std::string keys;  // the last one ends the entry (none: the -c time-out)
    std::string log;
  };
  const Case cases[] = {
      {"ten keys keep the old value's first character", "10.20.70.10", "10*20*70*5A",
       "result=0 text=[0]"},
      {"eleven keys push the old value out", "10.20.70.10", "110*20*70*5A",
       "result=0 text=[             110.20.70.5]"},
      {"B keeps the start value", "10.20.70.10", "12B", "result=1 text=[10.20.70.10]"},
      {"the time-out keeps the start value", "10.20.70.10", "12", "result=1 text=[10.20.70.10]"},
      {"a long value makes a wider window", "1234567890123456789012345", "99999999999a",
       "result=0 text=[2345678901234599999999999]"},
      {"plus keys clear the window", "1.2.3.4", std::string(24, '+') + "A",
       "result=0 text=[" + std::string(24, ' ') + "]"},
  };
  for (const Case& c : cases) {
    // Removing the log keeps an earlier case's "done" line from satisfying wait_entry_done and
    // keeps at(0) this case's result line.
    std::remove("/tmp/entry.log");
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "-c", "edit-ip", c.start}, Console::terminal)) << c.what;
    // With -c every key wait lasts 512 ms: each key goes in right after the
    // screen it answers, well within that.
    keys(p, c.keys, "Enter Selection: ");
    ASSERT_TRUE(wait_entry_done()) << c.what;
    EXPECT_EQ(entry_log().at(0), c.log) << c.what;
    end_entry(p);
  }
}

// The digit entry logs result 0 and the caller's text untouched on accept, result 1 and empty text
// on 'B', and result 1 with the text untouched when the -c time-out ends it.
TEST_F(NetsetBoard, DigitEntryKeepsOrEmptiesTheCallersText) {
  struct Case {
    std::string keys;
    std::string log;
  };
  {
    // Digits shift into the field of 28 blanks from the right.
    std::remove("/tmp/entry.log");
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "edit-digit", "1"}, Console::terminal));
    keys(p, "12", "Enter Selection: ");
    // Two digits in a 28-wide field: 26 blanks then "12", ended by the line break; the lowercase
    // 'b' then declines.
    ASSERT_TRUE(program_wait_output(p, std::string(26, ' ') + "12\n")) << p.output;
    ASSERT_TRUE(program_send(p, "b"));
    ASSERT_TRUE(wait_entry_done());
    end_entry(p);
  }
  const Case cases[] = {
      {"12A", "result=0 text=[10.20.70.5]"},  // accepted: the text stays as it was
      {"1B", "result=1 text=[]"},
      {"*", "result=1 text=[10.20.70.5]"},  // '*' is no key here; then the time-out
  };
  for (const Case& c : cases) {
    std::remove("/tmp/entry.log");
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "-c", "edit-digit", "10.20.70.5"}, Console::terminal));
    keys(p, c.keys, "Enter Selection: ");
    ASSERT_TRUE(wait_entry_done()) << c.keys;
    EXPECT_EQ(entry_log().at(0), c.log) << c.keys;
    end_entry(p);
  }
}

// On the panel row 4 keeps the old value padded to 24 while row 5 is the edit line; after '7' the
// edit line has shifted by one and row 4 is unchanged.
TEST_F(NetsetBoard, AddressEntryOnThePanelShowsOldAndEditLines) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"edit-ip", "10.20.70.10"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "Internet Logging Server Entry")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 5, "10.20.70.10")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "7"));
  ASSERT_TRUE(board_wait_text(board, 5, "0.20.70.10             7")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 4).substr(0, 24), "10.20.70.10             ");
  ASSERT_TRUE(board_press(board, "b"));
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(entry_log().at(0), "result=1 text=[10.20.70.10]");
  end_entry(p);
}

// --- interfaces ------------------------------------------------------------------

TEST_F(NetsetBoard, InterfaceListingShowsEth0AndEth1) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "ifaddrs"}, Console::terminal));
  ASSERT_TRUE(wait_entry_done());
  // In the kernel's list order, which follows the order the addresses came in.
  const std::string eth0 = "eth0=" + mac_of("eth0") + " eth0=010.020.070.033";
  const std::string eth1 = "eth1=" + mac_of("eth1") + " eth1=192.168.007.020";
  const std::string log = entry_log().at(0);
  EXPECT_TRUE(log == "result=0 " + eth0 + " " + eth1 || log == "result=0 " + eth1 + " " + eth0)
      << log;
  end_entry(p);
}

TEST_F(NetsetBoard, InterfaceListingOfMoreThanSixEntriesFails) {
  for (const char* alias : {"eth0:1", "eth0:2", "eth0:3", "eth0:4"}) {
    std::string address = std::string("10.20.70.") + std::to_string(100 + (alias[5] - '0'));
    ASSERT_EQ(cmd_run({"ifconfig", alias, address.c_str(), "up"}), 0) << alias;
  }
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "ifaddrs"}, Console::terminal));
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(entry_log().at(0), "result=-1    ");  // lo, eth0, eth1 and four more
  end_entry(p);
}

// Each key reads its field from the interfaces file, e.g. "gateway" gives the default route
// 10.20.70.1.
TEST_F(NetsetBoard, CurrentValueComesFromTheRebuiltInterfacesFile) {
  struct Case {
    const char* key;
    const char* field;
  };
  const Case cases[] = {
      {"address", "10.20.70.33"}, {"netmask", "255.255.255.0"}, {"gateway", "10.20.70.1"}};
  for (const Case& c : cases) {
    std::remove("/tmp/entry.log");
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "current", c.key}, Console::terminal));
    ASSERT_TRUE(wait_entry_done());
    EXPECT_EQ(entry_log().at(0), std::string("field=[") + c.field + "]") << c.key;
    end_entry(p);
  }
}

// '2' stops and '1' starts eth0, each screen showing "done..." on row 6 before the interface is
// checked for the " UP " flag; 'x' returns to the menu, whose title must come back before the next
// key.
TEST_F(NetsetBoard, StartStopMenuTakesEth0DownAndUp) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"start-stop"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "Start/Stop Port 1")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "2"));
  ASSERT_TRUE(board_wait_text(board, 1, "Stop IP")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 6, "done...")) << board_screen_dump(board);
  EXPECT_EQ(run_output({"ifconfig", "eth0"}).find(" UP "), std::string::npos);
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 1, "Start/Stop Port 1")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 1, "Start IP")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 6, "done...")) << board_screen_dump(board);
  EXPECT_NE(run_output({"ifconfig", "eth0"}).find(" UP "), std::string::npos);
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 1, "Start/Stop Port 1")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "9"));  // any other key ends the menu
  ASSERT_TRUE(wait_entry_done());
  end_entry(p);
}

// --- interfaces file -------------------------------------------------------------

TEST_F(NetsetBoard, CommitsRunTheirCommandVectorsInOrder) {
  // Recording stand-ins in place of the system programs that a commit runs.
  for (const char* path :
       {"/bin/mount", "/bin/cp", "/bin/ifconfig", "/sbin/ifconfig", "/sbin/route"}) {
    ASSERT_TRUE(write_text(path, read_text(SHELL_STANDIN), 0755)) << path;
  }
  const std::string rw = "mount|-n|-o|remount,rw|/";
  const std::string ro = "mount|-n|-o|remount,ro|/";
  const std::string backup = "cp|-f|/etc/network/interfaces|/r0/interfaces";
  const std::string copy = "cp|-f|/r0/intf|/etc/network/interfaces";
  struct Case {
    const char* what;
    Strings args;
    bool backup_exists;
    Strings vectors;
    const char* result;
  };
  const char* done = "edit=committed";
  const char* bad = "edit=bad-address";
  const std::vector<Case> cases = {
      {"eth0 address", {"commit-address", "10.20.70.44"}, false,
       {rw, backup, copy, "/sbin/ifconfig|eth0|10.20.70.44|netmask|255.255.255.0", ro}, done},
      {"backup already made", {"commit-address", "10.20.70.44"}, true,
       {rw, copy, "/sbin/ifconfig|eth0|10.20.70.44|netmask|255.255.255.0", ro}, done},
      {"eth0 gateway", {"commit-gateway", "10.20.70.1", "10.20.70.254"}, true,
       {rw, copy, "/sbin/route|del|default|gw|10.20.70.1|dev|eth0",
        "/sbin/route|add|default|gw|10.20.70.254|dev|eth0", ro}, done},
      {"eth0 netmask", {"commit-netmask", "255.255.0.0"}, true,
       {rw, copy, "ifconfig|eth0|netmask|255.255.0.0", ro}, done},
      {"eth1", {"commit-eth1", "192.168.7.21", "255.255.255.0", "192.168.7.1"}, true,
       {rw, copy, "ifconfig|eth1|192.168.7.21|netmask|255.255.255.0", ro}, done},
      {"blanks of the edit window trimmed", {"commit-address", "      10.20.70.45"}, true,
       {rw, copy, "/sbin/ifconfig|eth0|10.20.70.45|netmask|255.255.255.0", ro}, done},
      {"zero padding dropped, never read as octal", {"commit-address", "   010.020.070.010"}, true,
       {rw, copy, "/sbin/ifconfig|eth0|10.20.70.10|netmask|255.255.255.0", ro}, done},
      {"eth1's window of zeros", {"commit-eth1", "010.020.070.010", "255.255.000.000", "192.168.7.1"}, true,
       {rw, copy, "ifconfig|eth1|10.20.70.10|netmask|255.255.0.0", ro}, done},
      {"the gateway padded", {"commit-gateway", "10.20.70.1", "010.020.070.254"}, true,
       {rw, copy, "/sbin/route|del|default|gw|10.20.70.1|dev|eth0",
        "/sbin/route|add|default|gw|10.20.70.254|dev|eth0", ro}, done},
      // Nothing runs for a value that is no address: not even the remounts.
      {"a value of blanks only", {"commit-netmask", "     "}, true, {}, bad},
      {"what ten keys leave of the address", {"commit-address", "0"}, true, {}, bad},
      {"an address with a blank inside", {"commit-address", "10.20. 70.45"}, true, {}, bad},
      {"a gateway of three octets", {"commit-gateway", "10.20.70.1", "20.70.1"}, true, {}, bad},
      {"a netmask over 255", {"commit-netmask", "255.255.256.0"}, true, {}, bad},
      {"eth1's address of five octets", {"commit-eth1", "1.2.3.4.5", "255.255.255.0", "192.168.7.1"}, true,
       {}, bad},
      {"eth1's mask left empty", {"commit-eth1", "192.168.7.21", "               ", "192.168.7.1"}, true,
       {}, bad},
  };
  // Snapshot taken before any case; rejected values must leave the file byte for byte as this.
  const std::string interfaces = read_text("/etc/network/interfaces");
  for (const Case& c : cases) {
    std::remove("/tmp/standin.log");
    std::remove("/tmp/entry.log");
    std::remove("/r0/interfaces");
    // The backup copy of the interfaces file is made only when /r0/interfaces is absent, so a
    // present file drops the backup cp from the expected vectors.
    if (c.backup_exists) {
      ASSERT_TRUE(write_text("/r0/interfaces", "saved\n"));
    }
    // The command line is "-t" followed by the case's arguments.
    Strings args = c.args;
    args.insert(args.begin(), "-t");
    Program p;
    ASSERT_TRUE(start_entry(p, args, Console::terminal)) << c.what;
    ASSERT_TRUE(wait_entry_done()) << c.what;
    // Compared in process-id order, the order of starting, after path_named has put back bare
    // program names.
    EXPECT_EQ(path_named(start_vectors()), c.vectors) << c.what;
    EXPECT_EQ(entry_log().at(0), c.result) << c.what;
    // Only a rejected value, which runs nothing, is checked against the snapshot.
    if (c.vectors.empty()) {
      EXPECT_EQ(read_text("/etc/network/interfaces"), interfaces) << c.what;
    }
    end_entry(p);
  }

  // /r0/intf cannot be written: only the remounts run.
  std::remove("/tmp/standin.log");
  std::remove("/tmp/entry.log");
  std::remove("/r0/intf");
  // A directory at /r0/intf, the path the new file is written to before being copied over, makes
  // the write fail: the remounts still run, but no cp or ifconfig, and the log says not-written.
  ASSERT_EQ(mkdir("/r0/intf", 0755), 0);
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "commit-address", "10.20.70.46"}, Console::terminal));
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(path_named(start_vectors()), (Strings{rw, ro}));
  EXPECT_EQ(entry_log().at(0), "edit=not-written");
  end_entry(p);
}

TEST_F(NetsetBoard, CommitOfEth0AddressChangesTheFileAndTheInterface) {
  const std::string original = read_text("/etc/network/interfaces");
  Program p;
  // Typed as the entry window pads it. A class A address: the interface
  // keeps the file's netmask, not the class's 255.0.0.0.
  ASSERT_TRUE(start_entry(p, {"-t", "commit-address", "010.020.070.077"}, Console::terminal));
  ASSERT_TRUE(wait_entry_done());
  end_entry(p);
  std::string now = read_text("/etc/network/interfaces");
  // The eth0 stanza is rebuilt with each keyword padded to an 11-character column, while the eth1
  // stanza keeps its address.
  EXPECT_NE(now.find("iface eth0 inet static\n  address    10.20.70.77\n"
                     "  netmask    255.255.255.0\n  gateway    10.20.70.1\n"),
            std::string::npos)
      << now;
  EXPECT_NE(now.find("auto eth1\niface eth1 inet static\n  address    192.168.7.20\n"),
            std::string::npos)
      << now;
  const std::string live = run_output({"ifconfig", "eth0"});
  EXPECT_NE(live.find("inet addr:10.20.70.77 "), std::string::npos) << live;
  EXPECT_NE(live.find("Mask:255.255.255.0"), std::string::npos) << live;
  // The backup holds the file as it was before the first commit.
  EXPECT_EQ(read_text("/r0/interfaces"), original);
  EXPECT_EQ(mounts(), kRemounts);

  // A second change keeps the first backup.
  std::remove("/tmp/entry.log");
  Program q;
  // The second commit changes only the netmask; the backup still equals the original, not the file
  // after the first commit.
  ASSERT_TRUE(start_entry(q, {"-t", "commit-netmask", "255.255.0.0"}, Console::terminal));
  ASSERT_TRUE(wait_entry_done());
  end_entry(q);
  EXPECT_EQ(read_text("/r0/interfaces"), original);
  EXPECT_NE(read_text("/etc/network/interfaces").find("  netmask    255.255.0.0\n"),
            std::string::npos);
  EXPECT_NE(run_output({"ifconfig", "eth0"}).find("Mask:255.255.0.0"), std::string::npos);
}

// --- logging host ----------------------------------------------------------------

TEST_F(NetsetBoard, LoggingHostRewritesOnlyItsLineAndOnlyWithAnAddress) {
  // edit defaults to a committed entry and typed to no keys, so most cases give only the hosts
  // text, the shown window and the result.
  struct Case {
    const char* what;
    std::string hosts;
    std::string window;  // the start value as the edit line shows it
    std::string result;
    const char* edit = "edit=committed";
    std::string typed = {};  // keys before the accepting 'A'
  };
  // Lines that are not the logging host's, kept unchanged and in order, including a comment with
  // doubled blanks.
  const std::string others = "127.0.0.1\tlocalhost\n# a comment  with  blanks \n127.0.1.1\tcontroller\n";
  // The logging host's line is rewritten as "address tovlogger" with one blank and moved to the
  // end of the file; a last line without a line end gets one before the new line is added. A value
  // that is not a dotted four-octet address, up to 255 each, leaves the file as it was and logs
  // bad-address.
  const std::vector<Case> cases = {
      {"no line yet: the default", others, "10.20.70.1", others + "10.20.70.1 tovlogger\n"},
      {"a line in the middle moves to the end", "127.0.0.1\tlocalhost\n10.1.2.3\ttovlogger\n\tx y\n",
       "10.1.2.3", "127.0.0.1\tlocalhost\n\tx y\n10.1.2.3 tovlogger\n"},
      {"a short first word: the second", others + "log\t10.9.8.7 tovlogger\n", "10.9.8.7",
       others + "10.9.8.7 tovlogger\n"},
      {"a last line without its line end", "127.0.0.1 localhost", "10.20.70.1",
       "127.0.0.1 localhost\n10.20.70.1 tovlogger\n"},
      {"zero padding dropped", others + "010.001.002.003 tovlogger\n", "010.001.002.003",
       others + "10.1.2.3 tovlogger\n"},
      // No address: the file stays as it was.
      {"shell characters", others + "`reboot`;$(halt)&x tovlogger\n", "`reboot`;$(halt)&x",
       others + "`reboot`;$(halt)&x tovlogger\n", "edit=bad-address"},
      {"a host name", others + "loghost.site tovlogger\n", "loghost.site", others + "loghost.site tovlogger\n",
       "edit=bad-address"},
      {"an octet over 255", others + "10.20.70.300 tovlogger\n", "10.20.70.300",
       others + "10.20.70.300 tovlogger\n", "edit=bad-address"},
      // A window cleared with '+' and accepted holds blanks only. Written as
      // it stands, the line would begin with "tovlogger" and name no host, so
      // the forwarding would go nowhere: it is no address like the rest.
      {"a window cleared to blanks", others + "10.1.2.3 tovlogger\n", "10.1.2.3",
       others + "10.1.2.3 tovlogger\n", "edit=bad-address", std::string(24, '+')},
  };
  for (const Case& c : cases) {
    std::remove("/tmp/entry.log");
    ASSERT_TRUE(write_text("/etc/hosts", c.hosts));
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "logging-host"}, Console::terminal)) << c.what;
    ASSERT_TRUE(program_wait_output(p, c.window)) << c.what << p.output;
    // Each key after the window it answers, the window's line after it.
    std::string window = c.window;
    window.resize(24, ' ');
    for (char k : c.typed) {
      window = window.substr(1) + (k == '+' ? ' ' : k);
      p.output.clear();
      ASSERT_TRUE(program_send(p, std::string(1, k)));
      // Waiting for the whole window line before the next key keeps keys from arriving before the
      // window that answers them.
      ASSERT_TRUE(program_wait_output(p, window + "\n")) << c.what << p.output;
    }
    ASSERT_TRUE(program_send(p, "A"));
    ASSERT_TRUE(wait_entry_done()) << c.what;
    EXPECT_EQ(read_text("/etc/hosts"), c.result) << c.what;
    EXPECT_EQ(entry_log().at(0), c.edit) << c.what;
    end_entry(p);
  }
  // Every committed entry remounted / read-write and back; nothing else ran.
  Strings expected;
  // Five committed cases give ten expected mount lines: each adds one read-write and one read-only
  // remount, and rejected cases add none.
  for (const Case& c : cases)
    if (std::string_view(c.edit) == "edit=committed")
      expected.insert(expected.end(), kRemounts.begin(), kRemounts.end());
  EXPECT_EQ(mounts(), expected);
}

TEST_F(NetsetBoard, LoggingHostLeavesTheHostsFileWhenTheCopyCannotBeWritten) {
  const std::string hosts = "127.0.0.1\tlocalhost\n10.1.2.3 tovlogger\n";
  struct Case {
    const char* what;
    void (*block)();
  };
  // A directory at /opt/hosts makes opening the copy for writing fail; a link to /dev/full lets
  // the open succeed but the write fail for lack of space.
  const Case cases[] = {
      {"/opt/hosts a directory", [] { mkdir("/opt/hosts", 0755); }},
      {"/opt/hosts on a full device", [] { symlink("/dev/full", "/opt/hosts"); }},
  };
  for (const Case& c : cases) {
    std::remove("/tmp/entry.log");
    // Only one of the two exists from the previous case; each removal of the wrong kind simply
    // fails and is ignored.
    rmdir("/opt/hosts");
    unlink("/opt/hosts");
    c.block();
    ASSERT_TRUE(write_text("/etc/hosts", hosts));
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "logging-host"}, Console::terminal)) << c.what;
    ASSERT_TRUE(program_wait_output(p, "10.1.2.3")) << p.output;
    ASSERT_TRUE(program_send(p, "A"));
    ASSERT_TRUE(wait_entry_done()) << c.what;
    EXPECT_EQ(read_text("/etc/hosts"), hosts) << c.what;
    EXPECT_EQ(entry_log().at(0), "edit=not-written") << c.what;
    end_entry(p);
  }
  // Both failing cases still remounted / read-write and back, one pair each.
  EXPECT_EQ(mounts(), (Strings{kRemounts[0], kRemounts[1], kRemounts[0], kRemounts[1]}));
}

TEST_F(NetsetBoard, LoggingHostEntryDeclinedChangesNothing) {
  const std::string hosts = "127.0.0.1\tlocalhost\n10.1.2.3 tovlogger\n";
  ASSERT_TRUE(write_text("/etc/hosts", hosts));
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "logging-host"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "10.1.2.3")) << p.output;
  // 'B' declines before any remount, so no commands are recorded at all.
  ASSERT_TRUE(program_send(p, "B"));
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(entry_log().at(0), "edit=declined");
  EXPECT_EQ(read_text("/etc/hosts"), hosts);
  EXPECT_TRUE(mounts().empty());
  end_entry(p);
}

}  // namespace
