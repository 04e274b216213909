// The shell's launcher, continuous testing, load test and summary test on a
// simulated controller. Stand-ins take the places of the programs the shell
// starts and record their argument vectors and parents.
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

#include "om/datamod.h"
#include "shell_board.h"

using namespace boardclient;
using namespace shelltest;

// These are defined at file scope, outside the anonymous namespace, so the linked shell code can
// find them by these names.
const char* opt_string = "";
char prog_name[32] = "shell_core_board_test";

namespace {

using Strings = std::vector<std::string>;

// Processes of the board whose state is zombie, and how many run `path`.
struct ProcessCensus {
  // Counts every process whose stat state letter is Z, whatever program it runs.
  int zombies = 0;
  // Counts the processes whose first or second command-line argument equals the path; a process
  // matching on both counts once.
  int running_path = 0;
};

// Walks the numeric directories of /proc. The state letter sits two characters past the last ')',
// and rfind is used because a command name may itself hold parentheses. For example, in "123 (sh)
// Z 1", ')' is at index 7, so index 9 holds 'Z'. If /proc cannot be opened, both counts stay zero.
ProcessCensus census(const std::string& path) {
  ProcessCensus c;
  DIR* d = opendir("/proc");
  if (d == nullptr) return c;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string dir = std::string("/proc/") + e->d_name;
    std::string stat = read_text(dir + "/stat");
    auto close_paren = stat.rfind(')');
    if (close_paren != std::string::npos && close_paren + 2 < stat.size() &&
        stat[close_paren + 2] == 'Z')
      ++c.zombies;
    // Under an emulator the program's path is the second argument.
    std::string cmdline = read_text(dir + "/cmdline");
    // cmdline is NUL-separated, so the c_str view stops at the first argument. The second starts
    // one past that NUL. For example, "qemu\0/p\0" gives first "qemu" (size 4) and second "/p"
    // from offset 5. An empty cmdline leaves both views empty.
    std::string_view first(cmdline.c_str());
    std::string_view second =
        first.size() < cmdline.size() ? std::string_view(cmdline.c_str() + first.size() + 1)
                                      : std::string_view();
    if (first == path || second == path) ++c.running_path;
  }
  closedir(d);
  return c;
}

// Waits (up to a minute) until `path` runs in exactly `running` processes
// and the board has no zombie: a program that ended in the background is
// gone once the board's init has reaped it.
bool settles(const std::string& path, int running) {
  // 3000 polls at 20 ms each is the minute mentioned above. Both conditions must hold in the same
  // census, otherwise the result is false.
  for (int i = 0; i < 3000; ++i) {
    ProcessCensus c = census(path);
    if (c.running_path == running && c.zombies == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// --- launcher ------------------------------------------------------------------

TEST_F(ShellBoard, LaunchVectorsKeepFlagsWithinTheDeclaredSlots) {
  // Each installed program records its argument vector and its parent process id in the logs read
  // below.
  install_standin("om_dram");
  install_standin("om_prod");
  install_standin("om_sploop2");
  struct Case {
    const char* what;
    Console console;
    Strings flags;
    Strings expected;
  };
  // Expected vectors are joined with '|'. In terminal mode only om_prod's vector gains -t, after
  // its -S. om_dram and om_sploop2 are the same in both cases.
  const Case cases[] = {
      {"panel", Console::panel, {}, {"./om_dram", "./om_prod|-S", "./om_sploop2|/dev/sp1|/dev/sp2|-c"}},
      {"terminal", Console::terminal, {"-t"},
       {"./om_dram", "./om_prod|-S|-t", "./om_sploop2|/dev/sp1|/dev/sp2|-c"}},
  };
  for (const Case& c : cases) {
    // Both logs are cleared for each case so that start_vectors and entry_log show only this
    // case's runs.
    std::remove("/tmp/standin.log");
    std::remove("/tmp/entry.log");
    // The console flags come before the entry's command words.
    Strings args = c.flags;
    for (const char* w : {"launch", "1", "./om_dram", "+", "1", "./om_prod", "=-S", "_", "+", "1",
                          "./om_sploop2", "/dev/sp1", "/dev/sp2", "=-c"})
      args.push_back(w);
    Program p;
    ASSERT_TRUE(start_entry(p, args, c.console)) << c.what;
    ASSERT_TRUE(wait_entry_done()) << c.what;
    EXPECT_EQ(start_vectors(), c.expected) << c.what;
    // There is one result line per launched entry, then "done".
    EXPECT_EQ(entry_log(), (Strings{"result=0 error=0 cleared=1", "result=0 error=0 cleared=1",
                                    "result=0 error=0 cleared=1", "done"}))
        << c.what;
    // Every started program's parent is the entry process itself, so the launcher starts them as
    // its own children.
    for (const Start& s : starts()) EXPECT_EQ(s.ppid, p.pid) << c.what << " " << s.argv;
    end_entry(p);
  }
}

// om_dram exits 1 and gives result=1. om_sram is killed by signal 9 and gives result=0. om_missing
// does not exist, so it gives error=2 (ENOENT) with result 0. om_flash exits 0. The run goes on
// after each of these.
TEST_F(ShellBoard, WaitedLaunchGivesTheExitCodeOrZeroWhenKilledOrNotStarted) {
  install_standin("om_dram", "exit 1\n");
  install_standin("om_sram", "kill 9\n");
  install_standin("om_flash", "exit 0\n");
  std::remove("/opt/tovrin/ombrisca/om_missing");
  Program p;
  ASSERT_TRUE(start_entry(p,
                          {"launch", "1", "./om_dram", "+", "1", "./om_sram", "+", "1",
                           "./om_missing", "+", "1", "./om_flash"},
                          Console::panel));
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(entry_log(), (Strings{"result=1 error=0 cleared=1", "result=0 error=0 cleared=1",
                                  "result=0 error=2 cleared=1", "result=0 error=0 cleared=1",
                                  "done"}));
  // om_missing never appears here, because its child failed before the program could run and
  // record a vector.
  EXPECT_EQ(start_vectors(), (Strings{"./om_dram", "./om_sram", "./om_flash"}));
  // The failed start's text stays on row 8 (nothing redraws in the entry).
  EXPECT_TRUE(board_wait_text(board, 8, "Fail: Error running ./om_missing: 2"))
      << board_screen_dump(board);
  // The child of the failed start ended: one entry is left, and no zombie.
  ProcessCensus c = census(SHELL_ENTRY);
  // Only the entry process itself still runs SHELL_ENTRY: the failed start's forked child has
  // ended.
  EXPECT_EQ(c.running_path, 1);
  EXPECT_EQ(c.zombies, 0);
  end_entry(p);
}

TEST_F(ShellBoard, FailedStartOnThePanelStaysUpUntilAKey) {
  std::remove("/opt/tovrin/ombrisca/om_missing");
  Program p;
  // On the panel a failed start keeps its text up until a key, so the launcher returns only after
  // the key "x" below.
  ASSERT_TRUE(start_entry(p, {"launch", "1", "./om_missing"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Fail: Error running ./om_missing: 2")) << board_screen_dump(board);
  // The launcher has not returned: the menu's redraw would follow at once.
  EXPECT_TRUE(entry_log().empty());
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(entry_log(), (Strings{"result=0 error=2 cleared=1", "done"}));
  end_entry(p);
}

TEST_F(ShellBoard, FailedStartInTerminalModeIsALineAndTheRunGoesOn) {
  Program p;
  // "+ 0" makes the second start a background one. In terminal mode both failures print as lines
  // and neither waits for a key.
  ASSERT_TRUE(start_entry(p, {"-t", "launch", "1", "./om_none", "+", "0", "./om_none2"},
                          Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Fail: Error running ./om_none: 2\n")) << p.output;
  ASSERT_TRUE(program_wait_output(p, "Fail: Error running ./om_none2: 2\n")) << p.output;
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(entry_log(),
            (Strings{"result=0 error=2 cleared=1", "result=0 error=2 cleared=1", "done"}));
  // The children of both failed starts must be gone, leaving no zombie behind.
  EXPECT_TRUE(settles(SHELL_ENTRY, 1));
  end_entry(p);
}

TEST_F(ShellBoard, BackgroundProgramLeavesNoZombieNorChangesAWaitedResult) {
  // The background program ends while the waited one runs; the waited one
  // ends only once the other has gone altogether (reaped).
  install_standin("om_sptest", "pid-file /tmp/bg.pid\nsleep 100\nexit 7\n");
  install_standin("om_dram", "wait-gone /tmp/bg.pid\nexit 1\n");
  Program p;
  // The "0" entry runs in the background and its exit code of 7 does not reach any result line: it
  // reports result=0. The waited om_dram still reports its own 1.
  ASSERT_TRUE(start_entry(p, {"launch", "0", "./om_sptest", "/dev/sp1", "+", "1", "./om_dram"},
                          Console::panel));
  ASSERT_TRUE(wait_entry_done());
  EXPECT_EQ(entry_log(),
            (Strings{"result=0 error=0 cleared=1", "result=1 error=0 cleared=1", "done"}));
  EXPECT_EQ(start_vectors(), (Strings{"./om_sptest|/dev/sp1", "./om_dram"}));
  EXPECT_TRUE(settles(SHELL_ENTRY, 1));
  end_entry(p);
}

// --- continuous ----------------------------------------------------------------

TEST_F(ShellBoard, ContinuousPassesRepeatIdenticalVectorsUntilAnExitCode) {
  struct Case {
    const char* what;
    Console console;
    Strings flags;
    const char* yes;
  };
  // The yes key differs with the console: "YES" on the panel, "y" in terminal mode.
  const Case cases[] = {
      {"panel, SPI", Console::panel, {"-S"}, "YES"},
      {"terminal, SPI", Console::terminal, {"-t", "-S"}, "y"},
  };
  for (const Case& c : cases) {
    std::remove("/tmp/standin.log");
    std::remove("/tmp/entry.log");
    install_standin("om_sysinfo");
    install_standin("om_sploop2");
    // "exit-on 2 1" makes om_dram exit 1 on its second pass, and that exit code ends the
    // continuous run.
    install_standin("om_dram", "exit-on 2 1\n");  // the second pass's escape key
    Strings args = c.flags;
    // Rows 0, 1 and 35 are marked. The vectors show that they run om_sysinfo, om_dram and
    // om_sploop2 in that order. In SPI mode om_sploop2 gets the ports /dev/sp1s and /dev/sp2s.
    for (const char* w : {"continuous", "0", "1", "35"}) args.push_back(w);
    Program p;
    ASSERT_TRUE(start_entry(p, args, c.console)) << c.what;
    if (c.console == Console::panel) {
      // On the panel the question waits at row 4. With -S it names MENU; the next test shows YES
      // without -S.
      ASSERT_TRUE(board_wait_text(board, 4, "Press MENU to run in Continuous Mode"))
          << board_screen_dump(board);
      ASSERT_TRUE(board_press(board, c.yes));
    } else {
      ASSERT_TRUE(program_wait_output(p, "Press any other key to exit...")) << p.output;
      ASSERT_TRUE(program_send(p, c.yes));
    }
    ASSERT_TRUE(wait_entry_done()) << c.what;
    // Row 35 is after row 1: the second pass ends before it.
    EXPECT_EQ(start_vectors(),
              (Strings{"./om_sysinfo|-c", "./om_dram|-c", "./om_sploop2|/dev/sp1s|/dev/sp2s|-c",
                       "./om_sysinfo|-c", "./om_dram|-c"}))
        << c.what;
    end_entry(p);
  }
}

TEST_F(ShellBoard, ContinuousTwoWholePassesOverThreeMarkedRows) {
  install_standin("om_sysinfo");
  install_standin("om_dram");
  install_standin("om_sram", "exit-on 3 1\n");  // ends the third pass
  Program p;
  // The marks are given as 2, 0, 1, yet each pass runs in row order. om_sram's exit on the third
  // pass ends the run after three whole passes.
  ASSERT_TRUE(start_entry(p, {"continuous", "2", "0", "1"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 4, "Press YES to run in Continuous Mode"));
  ASSERT_TRUE(board_press(board, "YES"));
  ASSERT_TRUE(wait_entry_done());
  Strings pass = {"./om_sysinfo|-c", "./om_dram|-c", "./om_sram|-c"};
  Strings expected;
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
  EXPECT_EQ(start_vectors(), expected);
  end_entry(p);
}

TEST_F(ShellBoard, ContinuousQuestionStartsOnlyOnTheYesKeys) {
  struct Case {
    const char* key;
    bool runs;
  };
  // Only YES, Y, y and * start the run. Any other key ends the entry without a start.
  const Case cases[] = {{"YES", true}, {"Y", true}, {"y", true}, {"*", true},
                        {"n", false},  {"ESC", false}, {"NO", false}};
  install_standin("om_dram", "exit 1\n");
  for (const Case& c : cases) {
    std::remove("/tmp/standin.log");
    std::remove("/tmp/entry.log");
    Program p;
    ASSERT_TRUE(start_entry(p, {"continuous", "1"}, Console::panel)) << c.key;
    ASSERT_TRUE(board_wait_text(board, 5, "Press Any other key to exit...")) << c.key;
    ASSERT_TRUE(board_press(board, c.key));
    ASSERT_TRUE(wait_entry_done()) << c.key;
    // om_dram exits 1, so a started run stops after that single start.
    EXPECT_EQ(start_vectors().size(), c.runs ? 1u : 0u) << c.key;
    end_entry(p);
  }
}

TEST_F(ShellBoard, ContinuousWithNothingMarkedSaysSo) {
  Program p;
  // With no row marked, a yes gets "No Tests Selected!!" on row 8. That message waits 10 s or
  // until a key, and then the entry ends.
  ASSERT_TRUE(start_entry(p, {"continuous"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "Continuous Operation Mode"));
  ASSERT_TRUE(board_press(board, "y"));
  ASSERT_TRUE(board_wait_text(board, 8, "No Tests Selected!!")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));  // ends the 10 s wait
  ASSERT_TRUE(wait_entry_done());
  EXPECT_TRUE(start_vectors().empty());
  end_entry(p);
}

TEST_F(ShellBoard, ContinuousRunWhosePassStartsNothingEndsWithTheFailure) {
  // Neither program exists: without an end the shell would fork for ever.
  std::remove("/opt/tovrin/ombrisca/om_sysinfo");
  std::remove("/opt/tovrin/ombrisca/om_dram");
  Program p;
  ASSERT_TRUE(start_entry(p, {"continuous", "0", "1"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "Continuous Operation Mode"));
  ASSERT_TRUE(board_press(board, "YES"));
  // The run ends with this failure instead of starting another pass. At least one of the two
  // failures is shown on row 8.
  ASSERT_TRUE(board_wait_text(board, 8, "Fail: Error running ./om_dram: 2"))
      << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(wait_entry_done());
  end_entry(p);
}

TEST_F(ShellBoard, SelectionModeTogglesMarksAndAnswersOtherKeys) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"select"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Toggle Continuous Operation:"))
      << board_screen_dump(board);
  // substr(20, 20) covers columns 21 to 40 (1-based). Row 6 names C as the normal-operation key,
  // and row 7 is blank there.
  EXPECT_EQ(board_row(board, 6).substr(20, 20), "C) Normal Operation ");
  EXPECT_EQ(board_row(board, 7).substr(20, 20), std::string(20, ' '));

  // Each key's answer is awaited: keys that arrive together are read as one.
  auto glyph_is = [&](int row, int column, bool marked) {
    // Polls up to 60 s until the cell at the 1-based row and column is non-blank exactly when
    // marked is true. The size check keeps the row index within the glyph rows.
    for (int i = 0; i < 3000; ++i) {
      auto glyphs = board_glyphs(board);
      if (glyphs.size() >= static_cast<std::size_t>(row) &&
          (glyphs[static_cast<std::size_t>(row - 1)].at(static_cast<std::size_t>(column - 1)) !=
           ' ') == marked)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  ASSERT_TRUE(board_press(board, "1"));
  // Item 1's mark lands at row 2, column 3; item 2's lands at row 3, column 3.
  ASSERT_TRUE(glyph_is(2, 3, true)) << "item 1 marked at its column + 2";
  ASSERT_TRUE(board_press(board, "2"));
  ASSERT_TRUE(glyph_is(3, 3, true)) << "item 2";
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(glyph_is(2, 3, false)) << "item 1 toggled twice";
  // Both the unavailable and the invalid answers are shown on row 8, and then the prompt comes
  // back there.
  ASSERT_TRUE(board_press(board, "a"));  // an item without a mark
  ASSERT_TRUE(board_wait_text(board, 8, "Continuous Testing Unavailable"))
      << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 8, "Toggle Continuous Operation:"));
  ASSERT_TRUE(board_press(board, "Z"));
  // The trailing blanks in the expected text check that the answer is padded over the older text
  // on that row.
  ASSERT_TRUE(board_wait_text(board, 8, "Invalid Selection              "))
      << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 8, "Toggle Continuous Operation:"));
  ASSERT_TRUE(board_press(board, "c"));
  ASSERT_TRUE(wait_entry_done());
  // 38 marks, with item n at index n-1. Item 1 was toggled twice and is back at 0; item 2 is set.
  EXPECT_EQ(entry_log().at(0), "marks=" + std::string("01") + std::string(36, '0'));
  end_entry(p);
}

TEST_F(ShellBoard, SelectionModeInSpiModeNamesTheHKey) {
  Program p;
  // With -S, row 6 names H, yet the upper-case C still ends selection mode.
  ASSERT_TRUE(start_entry(p, {"-S", "select"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 8, "Toggle Continuous Operation:"));
  EXPECT_EQ(board_row(board, 6).substr(20, 20), "H) Normal Operation ");
  ASSERT_TRUE(board_press(board, "C"));
  ASSERT_TRUE(wait_entry_done());
  end_entry(p);
}

TEST_F(ShellBoard, SelectionModeInTerminalModePrintsTheToggledItem) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "select"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Toggle Continuous Operation:\n")) << p.output;
  ASSERT_TRUE(program_send(p, "3"));
  // In terminal mode the toggled item is printed with '*' when it is marked and a blank when it is
  // not.
  ASSERT_TRUE(program_wait_output(p, "3)*Three\n")) << p.output;
  ASSERT_TRUE(program_send(p, "3"));
  // The menu's own "3) Three" is older: wait for the answer to the second key.
  ASSERT_TRUE(program_wait_output(p, "3)*Three\nToggle Continuous Operation:\n\n3) Three\n"))
      << p.output;
  ASSERT_TRUE(program_send(p, "A"));
  ASSERT_TRUE(program_wait_output(p, "\nContinuous Testing Unavailable\n")) << p.output;
  ASSERT_TRUE(program_send(p, "C"));
  ASSERT_TRUE(wait_entry_done());
  // Item 3 was toggled twice, so every one of the 38 marks is clear.
  EXPECT_EQ(entry_log().at(0), "marks=" + std::string(38, '0'));
  end_entry(p);
}

// --- load test -----------------------------------------------------------------

class LoadBoard : public ShellBoard {
 protected:
  // Attaches the test to the shell's data module so it can preset and read the load words the
  // shell uses.
  void SetUp() override {
    ShellBoard::SetUp();
    ASSERT_EQ(dm_attach(&dm_ptr), 0);
  }
};

TEST_F(LoadBoard, StartLaunchesTheSevenInOrderWithEveryRunningWordSet) {
  for (const char* name : {"om_load", "om_loadserver", "om_loadclient"})
    install_standin(name, "load-log\nload-wait-stop\n");
  // The stop word is set beforehand so the check below shows that a start clears it.
  dm_ptr->load_stop = 1;  // an earlier abort
  Program p;
  ASSERT_TRUE(start_entry(p, {"load"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "Load Test")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "1"));
  // Waits for the seven "load " lines, one per started program.
  ASSERT_TRUE(wait_lines("/tmp/standin.log", "load ", 7));
  // Five om_load copies on serial ports come first, then the server and the client.
  EXPECT_EQ(start_vectors(),
            (Strings{"./om_load|/dev/sp1", "./om_load|/dev/sp2", "./om_load|/dev/sp8",
                     "./om_load|/dev/sp3s", "./om_load|/dev/sp5s", "./om_loadserver",
                     "./om_loadclient"}));
  for (const std::string& l : read_lines("/tmp/standin.log")) {
    if (l.rfind("load ", 0) == 0) {
      // Every logged line shows all seven running words set and the stop word clear.
      EXPECT_NE(l.find("running=1111111 stop=0"), std::string::npos) << l;
    }
  }

  // A second start while they run starts nothing.
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 7, "Already running")) << board_screen_dump(board);
  // The second start added nothing: still seven starts.
  EXPECT_EQ(starts().size(), 7u);

  // Abort: the programs see the stop word and clear their running words.
  ASSERT_TRUE(board_press(board, "3"));
  ASSERT_TRUE(board_wait_gone(board, 7, "Already running"));
  // Waits up to 60 s for every running word to clear, which the programs do once they see the stop
  // word.
  for (int i = 0; i < 3000 && dm_ptr->load_running != decltype(dm_ptr->load_running){}; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(dm_ptr->load_running, decltype(dm_ptr->load_running){});
  // All seven programs have ended and been reaped, leaving only the entry.
  EXPECT_TRUE(settles(SHELL_ENTRY, 1));
  ASSERT_TRUE(board_press(board, "0"));  // leaves the menu
  ASSERT_TRUE(wait_entry_done());
  end_entry(p);
}

TEST_F(LoadBoard, AbortSetsOnlyTheStopWord) {
  dm_ptr->load_hours = 2;
  dm_ptr->load_minutes = 9;
  for (std::size_t i = 0; i < LOAD_CHANNELS; ++i) {
    dm_ptr->load_errors[i] = static_cast<std::uint32_t>(40 + i);
    // Alternating running words, with distinct error counts, make any stray write show in the byte
    // compare below.
    dm_ptr->load_running[i] = i % 2;
  }
  DataModule before = *dm_ptr;
  Program p;
  ASSERT_TRUE(start_entry(p, {"load"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "Load Test"));
  ASSERT_TRUE(board_press(board, "3"));
  // Waits up to 60 s for the stop word.
  for (int i = 0; i < 3000 && dm_ptr->load_stop == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(board_press(board, "q"));  // leaves the menu
  ASSERT_TRUE(wait_entry_done());
  before.load_stop = 1;
  // The whole data module is compared byte for byte with the snapshot, in which only load_stop
  // changed.
  EXPECT_EQ(std::memcmp(&before, dm_ptr, sizeof before), 0);
  EXPECT_TRUE(starts().empty());
  end_entry(p);
}

TEST_F(LoadBoard, StatusShowsEveryChannelInItsPlaceUntilAKey) {
  dm_ptr->load_hours = 3;
  dm_ptr->load_minutes = 7;
  for (std::size_t i = 0; i < LOAD_CHANNELS; ++i)
    dm_ptr->load_errors[i] = static_cast<std::uint32_t>(11 + i);
  Program p;
  ASSERT_TRUE(start_entry(p, {"load"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "Load Test"));
  ASSERT_TRUE(board_press(board, "2"));
  // The minutes show unpadded: 3 h 7 min reads "3:7".
  ASSERT_TRUE(board_wait_text(board, 1, "Elapsed time (hr:min): 3:7")) << board_screen_dump(board);
  // The screen follows a change made while it is up, so it rereads the module instead of drawing
  // once.
  dm_ptr->load_errors[LOAD_ETH1] = 99;  // the screen follows the block
  ASSERT_TRUE(board_wait_text(board, 3, "eth1 errs: 99")) << board_screen_dump(board);
  struct Place {
    int row;
    std::size_t column;
    const char* text;
  };
  const Place places[] = {{2, 1, "sp1  errs: 11"}, {3, 1, "sp2  errs: 12"},
                          {5, 1, "sp8  errs: 15"}, {6, 1, "sp3s errs: 13"},
                          {7, 1, "sp5s errs: 14"}, {2, 21, "eth0 errs: 16"},
                          {3, 21, "eth1 errs: 99"}};
  for (const Place& pl : places)
    EXPECT_EQ(board_row(board, pl.row).substr(pl.column - 1, std::string(pl.text).size()), pl.text)
        << board_screen_dump(board);
  // Row 4 stays blank across all 40 columns, between sp2 and sp8.
  EXPECT_EQ(board_row(board, 4), std::string(40, ' '));
  // Any key leaves the status screen and the menu is drawn again.
  ASSERT_TRUE(board_press(board, "x"));
  ASSERT_TRUE(board_wait_text(board, 1, "Load Test")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "0"));
  ASSERT_TRUE(wait_entry_done());
  end_entry(p);
}

// --- the installed shell -----------------------------------------------------

TEST_F(ShellBoard, InstalledShellRunsTheSummaryTestAndEnds) {
  install_standin("om_prod", "exit 2\n");
  Program p;
  ASSERT_TRUE(program_start(p, {"./ombrisca", "-t"}, Console::terminal));
  // In the installed shell, "6" runs the summary test. "0" is sent only after om_prod's start is
  // logged, and the shell still exits 0 although om_prod exited 2.
  ASSERT_TRUE(program_send(p, "6"));
  ASSERT_TRUE(wait_lines("/tmp/standin.log", "start om_prod", 1));
  ASSERT_TRUE(program_send(p, "0"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(start_vectors(), Strings{"./om_prod|-f"});
}

// --- summary test --------------------------------------------------------------

TEST_F(ShellBoard, SummaryTestVectorsForPanelTerminalAndSpi) {
  struct Case {
    Console console;
    Strings flags;
    const char* vector;
  };
  // -S puts "-S" in front. Terminal mode with -S gives "-t" in place of "-f", while terminal mode
  // alone keeps "-f".
  const Case cases[] = {
      {Console::panel, {}, "./om_prod|-f"},
      {Console::panel, {"-S"}, "./om_prod|-S|-f"},
      {Console::terminal, {"-t"}, "./om_prod|-f"},
      {Console::terminal, {"-t", "-S"}, "./om_prod|-S|-t"},
  };
  install_standin("om_prod", "exit 3\n");
  for (const Case& c : cases) {
    std::remove("/tmp/standin.log");
    std::remove("/tmp/entry.log");
    Strings args = c.flags;
    args.push_back("summary");
    Program p;
    ASSERT_TRUE(start_entry(p, args, c.console)) << c.vector;
    ASSERT_TRUE(wait_entry_done()) << c.vector;
    EXPECT_EQ(start_vectors(), Strings{c.vector});
    // The result line carries om_prod's exit code of 3.
    EXPECT_EQ(entry_log(), (Strings{"result=3", "done"})) << c.vector;
    end_entry(p);
  }
}

}  // namespace
