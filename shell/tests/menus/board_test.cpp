// The test menus on a simulated controller: which vector every item starts,
// waited for or in the background, in each shell mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell_board.h"

using namespace boardclient;
using namespace shelltest;

namespace {

using Strings = std::vector<std::string>;

// waited is true when the started program's parent is the entry process itself; false means it was
// started in the background.
struct Item {
  const char* key;
  const char* vector;  // '|'-joined; "+S" where "-S" goes in SPI mode
  bool waited;
};

struct MenuCase {
  const char* menu;   // the entry's name
  const char* title;  // drawn on row 1
  std::vector<Item> items;
};

// Built once and shared by every test. Items are in key order, which is the order their starts are
// expected in /tmp/standin.log; keys missing from a menu are checked in
// KeysWithoutAnActionAnswerByMenu.
const std::vector<MenuCase>& menu_cases() {
  static const std::vector<MenuCase> cases = {
      {"processor", "ATC Processor Tests",
       {{"1", "./om_sysinfo", true}, {"2", "./om_dram", true}, {"3", "./om_sram", true},
        {"4", "./om_flash", true}, {"5", "./om_eprom", true}, {"6", "./om_clk", true},
        {"8", "./om_dkey", true}}},
      {"front-panel", "ATC Front Panel Tests",
       {{"1", "./om_disp", true}, {"2", "./om_keys+S", true}, {"3", "./om_led", true},
        {"4", "./om_dspeed", true}}},
      {"field-io", "ATC Field I/O Tests",
       {{"1", "./om_fiostatus+S", true}, {"2", "./om_fioloop+S", true},
        {"3", "./om_fiomode+S", true}, {"4", "./om_fiofilter+S", true},
        {"5", "./om_cpureset+S", true}, {"6", "./om_fiodiag+S", true}}},
      {"async", "ATC Async Loopback Tests",
       {{"1", "./om_sploop1|/dev/sp1", true}, {"2", "./om_sploop1|/dev/sp2", true},
        {"3", "./om_sploop1|/dev/sp3", true}, {"4", "./om_sploop1|/dev/sp4", true},
        {"6", "./om_sploop1|/dev/sp8", true}, {"7", "./om_sploop2|/dev/sp1|/dev/sp2", true}}},
      {"sync", "ATC Sync Loopback Tests",
       {{"1", "./om_sploop1|/dev/sp1s", true}, {"2", "./om_sploop1|/dev/sp2s", true},
        {"3", "./om_sploop1|/dev/sp3s", true}, {"4", "./om_sploop1|/dev/sp5s", true},
        {"5", "./om_sploop1|/dev/sp8s", true},
        {"6", "./om_sploop2|/dev/sp1s|/dev/sp2s|-h", true},
        {"7", "./om_sploop2|/dev/sp3s|/dev/sp5s|-h", true}}},
      {"settings", "ATC Async Port Settings",
       {{"1", "om_spseta|/dev/sp1", true}, {"2", "om_spseta|/dev/sp2", true},
        {"3", "om_spseta|/dev/sp3", true}, {"4", "om_spseta|/dev/sp4", true},
        {"6", "om_spseta|/dev/sp8", true}}},
      {"timer", "ATC Timer Tests",
       {{"1", "./om_timer|./timer1", true}, {"2", "./om_timer|./timer2", true},
        {"3", "./om_timer|./timer3", true}, {"4", "./om_timer|./timer4", true},
        {"6", "./om_timer|./timer12", true}, {"7", "./om_timer|./timer34", true}}},
      {"ports", "ATC Port Tests",
       {{"3", "./om_sptest|/dev/sp1", false}, {"4", "./om_sptest|/dev/sp2", false}}},
  };
  return cases;
}

// Only the first "+S" is replaced: "./om_keys+S" becomes "./om_keys|-S" in SPI mode and
// "./om_keys" otherwise; a vector without the marker passes through unchanged.
std::string expected_vector(const char* v, bool spi) {
  std::string s = v;
  auto at = s.find("+S");
  if (at != std::string::npos) s.replace(at, 2, spi ? "|-S" : "");
  return s;
}

class MenusBoard : public ShellBoard {
 protected:
  void SetUp() override {
    ShellBoard::SetUp();
    for (const char* name :
         {"om_sysinfo", "om_dram", "om_sram", "om_flash", "om_eprom", "om_clk", "om_dkey",
          "om_disp", "om_keys", "om_led", "om_dspeed", "om_fiostatus", "om_fioloop", "om_fiomode",
          "om_fiofilter", "om_cpureset", "om_fiodiag", "om_sploop1", "om_sploop2", "om_spseta",
          "om_timer", "om_sptest", "production"})
      install_standin(name);
  }

  // A program started with a terminal (term >= 0) takes keys there; in panel mode there is none,
  // so keys go through the board's panel.
  void press(Program& p, const char* key) {
    if (p.term >= 0) {
      ASSERT_TRUE(program_send(p, key));
    } else {
      ASSERT_TRUE(board_press(board, key));
    }
  }
};

// Runs all eight menus in each of the four modes, 32 shell runs in all; each run presses every
// item's key, leaves with 0 and compares the recorded starts item by item.
TEST_F(MenusBoard, EveryItemStartsItsVectorInEachMode) {
  struct Mode {
    const char* what;
    Console console;
    Strings flags;
    bool spi;
  };
  const Mode modes[] = {{"panel", Console::panel, {}, false},
                        {"panel SPI", Console::panel, {"-S"}, true},
                        {"terminal", Console::terminal, {"-t"}, false},
                        {"terminal SPI", Console::terminal, {"-t", "-S"}, true}};
  for (const Mode& mode : modes) {
    for (const MenuCase& m : menu_cases()) {
      // Both logs start empty for each run, so a line left by an earlier menu cannot satisfy a
      // wait or inflate the count.
      std::remove("/tmp/standin.log");
      std::remove("/tmp/entry.log");
      Strings args = mode.flags;
      args.push_back("menu");
      args.push_back(m.menu);
      Program p;
      ASSERT_TRUE(start_entry(p, args, mode.console));
      if (mode.console == Console::panel) {
        ASSERT_TRUE(board_wait_text(board, 1, m.title)) << board_screen_dump(board);
      } else {
        ASSERT_TRUE(program_wait_output(p, m.title)) << p.output;
      }
      // One key at a time: the next goes once the last one's program has started.
      std::size_t n = 0;
      for (const Item& item : m.items) {
        press(p, item.key);
        // n is cumulative: after the third key, three start lines must be present.
        ASSERT_TRUE(wait_lines("/tmp/standin.log", "start ", ++n))
            << mode.what << " " << m.menu << " " << item.key;
      }
      press(p, "0");
      ASSERT_TRUE(wait_entry_done()) << mode.what << " " << m.menu;
      std::vector<Start> got = starts();
      // The count must match exactly, so any extra start, for example from a key read twice, fails
      // here before the per-item checks.
      ASSERT_EQ(got.size(), m.items.size()) << mode.what << " " << m.menu;
      for (std::size_t i = 0; i < got.size(); ++i) {
        const Item& item = m.items[i];
        std::string what = std::string(mode.what) + " " + m.menu + " key " + item.key;
        EXPECT_EQ(got[i].argv, expected_vector(item.vector, mode.spi)) << what;
        // A waited item is a direct child of the entry process; a background program reports a
        // different parent.
        EXPECT_EQ(got[i].ppid == p.pid, item.waited) << what << " (waited or background)";
      }
      end_entry(p);
    }
  }
}

// With "again", leaving by 0 returns to the same menu. Pressing 3 and 4 twice in the first visit
// and once more in the second still yields exactly one start each, so the limit holds across
// visits within one run.
TEST_F(MenusBoard, PortEchoTestsStartOncePerShellRun) {
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "menu", "ports", "again"}, Console::terminal));
  // Each key ends in a redraw: wait for it before the next key.
  auto key = [&](const char* k) {
    p.output.clear();
    ASSERT_TRUE(program_send(p, k));
    ASSERT_TRUE(program_wait_output(p, "Enter Selection: ")) << k << p.output;
  };
  ASSERT_TRUE(program_wait_output(p, "Enter Selection: ")) << p.output;
  key("3");
  key("3");
  key("4");
  key("4");
  p.output.clear();
  ASSERT_TRUE(program_send(p, "0"));
  // The "left" line confirms the first visit really ended before the second visit's keys are sent.
  ASSERT_TRUE(wait_lines("/tmp/entry.log", "left", 1));
  ASSERT_TRUE(program_wait_output(p, "Enter Selection: ")) << p.output;
  key("3");
  key("4");
  ASSERT_TRUE(program_send(p, "0"));
  ASSERT_TRUE(wait_entry_done());
  // Background programs write their lines in their own time.
  ASSERT_TRUE(wait_lines("/tmp/standin.log", "start ", 2));
  EXPECT_EQ(start_vectors(), (Strings{"./om_sptest|/dev/sp1", "./om_sptest|/dev/sp2"}));
  end_entry(p);
}

TEST_F(MenusBoard, KeysWithoutAnActionAnswerByMenu) {
  struct Case {
    const char* menu;
    const char* key;
    bool invalid;  // "Invalid Selection"; otherwise only a redraw
  };
  // In the processor menu, 7 and 9 only redraw; every other listed key answers "Invalid
  // Selection".
  const Case cases[] = {
      {"processor", "7", false}, {"processor", "9", false}, {"processor", "x", true},
      {"async", "5", true},      {"async", "8", true},      {"settings", "5", true},
      {"ports", "c", true},      {"front-panel", "9", true},
  };
  for (const Case& c : cases) {
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "menu", c.menu}, Console::terminal));
    // The last menu line marks a finished draw: it is awaited before the key and again for the
    // redraw the key causes.
    ASSERT_TRUE(program_wait_output(p, "0) Previous Menu\n")) << p.output;
    p.output.clear();
    ASSERT_TRUE(program_send(p, c.key));
    ASSERT_TRUE(program_wait_output(p, "0) Previous Menu\n")) << c.menu << c.key << p.output;
    EXPECT_EQ(p.output.find("Invalid Selection") != std::string::npos, c.invalid)
        << c.menu << " " << c.key << ": " << p.output;
    ASSERT_TRUE(program_send(p, "0"));
    ASSERT_TRUE(wait_entry_done());
    std::remove("/tmp/entry.log");
    end_entry(p);
  }
  // No key in any case may start a program.
  EXPECT_TRUE(starts().empty());
}

// 'c' enters selection mode; 4 marks the Speed row with '*'; 2 has no continuous row and is
// refused; 'C' leaves, and the redraw still shows Speed marked.
TEST_F(MenusBoard, SelectionModeOfAMenuMarksItsRows) {
  // Items mark their continuous rows; keys of items without a row are unavailable.
  Program p;
  ASSERT_TRUE(start_entry(p, {"-t", "menu", "front-panel"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Enter Selection: ")) << p.output;
  ASSERT_TRUE(program_send(p, "c"));
  ASSERT_TRUE(program_wait_output(p, "Toggle Continuous Operation:\n")) << p.output;
  ASSERT_TRUE(program_send(p, "4"));
  ASSERT_TRUE(program_wait_output(p, "4)*Speed   \n")) << p.output;
  ASSERT_TRUE(program_send(p, "2"));
  ASSERT_TRUE(program_wait_output(p, "\nContinuous Testing Unavailable\n")) << p.output;
  p.output.clear();
  ASSERT_TRUE(program_send(p, "C"));
  ASSERT_TRUE(program_wait_output(p, "4)*Speed   \n")) << p.output;  // the redrawn menu
  ASSERT_TRUE(program_send(p, "0"));
  ASSERT_TRUE(wait_entry_done());
  end_entry(p);
}

TEST_F(MenusBoard, BurnInTimesOutWithContinuousAndStartsProductionForGood) {
  {
    Program p;
    ASSERT_TRUE(start_entry(p, {"-t", "-c", "menu", "burn-in"}, Console::terminal));
    // No key: the 512 ms wait of -c ends the menu.
    ASSERT_TRUE(wait_entry_done());
    EXPECT_TRUE(program_wait_output(p, "Invalid Selection")) << p.output;
    end_entry(p);
  }
  std::remove("/tmp/entry.log");
  Program p;
  ASSERT_TRUE(start_entry(p, {"menu", "burn-in"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 1, "     Production Continious Test"))
      << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 2, "1) Start (power cycle to return)"));
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(wait_lines("/tmp/standin.log", "start production", 1));
  std::vector<Start> s = starts();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].argv, "./production");
  // production must run in the background, so its parent differs from the entry process.
  EXPECT_NE(s[0].ppid, p.pid) << "in the background";
  // The shell sleeps on: keys change nothing, and it never returns to a menu.
  ASSERT_TRUE(board_press(board, "0"));
  // wait_entry_done is given 1500 here; it returning false is what the test expects.
  EXPECT_FALSE(wait_entry_done(1500));  // a time-out is the expected outcome here
  EXPECT_TRUE(program_running(p));
  kill(p.pid, SIGKILL);
  program_wait(p);
}

TEST_F(MenusBoard, BurnInLoggingHostThatIsNoAddressSaysSoAndChangesNothing) {
  const std::string hosts = read_text("/etc/hosts");
  Program p;
  ASSERT_TRUE(start_entry(p, {"menu", "burn-in"}, Console::panel));
  ASSERT_TRUE(board_wait_text(board, 3, "2) set tovlogger IP")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "2"));
  ASSERT_TRUE(board_wait_text(board, 1, "Internet Logging Server Entry")) << board_screen_dump(board);
  // Three keys leave "20.70.1" of the default in the window: no address.
  std::string window = "10.20.70.1";
  window.resize(24, ' ');
  ASSERT_TRUE(board_wait_text(board, 5, window)) << board_screen_dump(board);
  for (char k : std::string("123")) {
    window = window.substr(1) + k;
    ASSERT_TRUE(board_press(board, std::string(1, k)));
    ASSERT_TRUE(board_wait_text(board, 5, window)) << board_screen_dump(board);
  }
  ASSERT_TRUE(board_press(board, "A"));
  ASSERT_TRUE(board_wait_text(board, 5, "Error: bad address")) << board_screen_dump(board);
  // After the error, the shell falls back to the burn-in menu with /etc/hosts untouched and no
  // command run.
  EXPECT_TRUE(board_wait_text(board, 1, "     Production Continious Test")) << board_screen_dump(board);
  EXPECT_EQ(read_text("/etc/hosts"), hosts);
  EXPECT_TRUE(board_commands(board).empty());
  // The next key's menu no longer says so.
  ASSERT_TRUE(board_press(board, "x"));
  EXPECT_TRUE(board_wait_gone(board, 5, "Error: bad address", 30000)) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "0"));
  ASSERT_TRUE(wait_entry_done());
  end_entry(p);
}

}  // namespace
