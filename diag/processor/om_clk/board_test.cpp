// om_clk on the default simulated controller: the clock rows, the time
// entry, the time zones, the hwclock keys, the start failures and the idle end.
#include <gtest/gtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_fixture.h"
#include "tar_members.h"

using namespace boardclient;

namespace {

const std::string kArchive = "/opt/tovrin/ombrisca/timezones.tar";

std::string read_file(const std::string& path, bool& exists) {
  std::ifstream in(path, std::ios::binary);
  exists = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

using Commands = std::vector<std::vector<std::string>>;

// Waits until the command log holds n entries: the sign of a key whose only
// effect is a command (the panel takes one key per read, so the next key
// must wait for it).
bool wait_commands(Board& b, std::size_t n, int timeout_ms = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (board_commands(b).size() < n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The commands logged after the first `from`.
Commands commands_since(Board& b, std::size_t from) {
  Commands all = board_commands(b);
  return from < all.size() ? Commands(all.begin() + static_cast<long>(from), all.end()) : Commands{};
}

// Starts om_clk on the panel and waits for its main menu with the clock
// rows (the panel may still show the zone menu of a program before it).
bool start_on_panel(Board& b, Program& p) {
  return program_start(p, {"./om_clk"}, Console::panel) && board_wait_text(b, 1, "TOD Clock Tests") &&
         board_wait_text(b, 4, "OS  TOD: ");
}

// One terminal-mode start: the first clock line's RTC part, then the program
// is ended with an unassigned key.
std::string rtc_in_terminal_mode(Board& b) {
  Program p;
  if (!program_start(p, {"./om_clk", "-t"}, Console::terminal)) return "(no start)";
  if (!program_wait_output(p, "OS-9 TOD:")) return "(no clock line) " + p.output + board_screen_dump(b);
  const std::size_t at = p.output.find("H/W RTC: ");
  std::string part = p.output.substr(at, 25);
  program_send(p, "x");
  ExitStatus s = program_wait(p);
  if (!s.exited || s.code != 0) return "(bad end) " + part;
  return part;
}

using ClkBoard = boardclient::BoardTest;

TEST_F(ClkBoard, RtcRowShowsTheRtcsUtcTimeInTheLocalZoneWhateverItsDaylightState) {
  // Eastern from the suite's own archive; one date in standard and one in
  // daylight time, so one of them always differs from today's state.
  std::ofstream("/etc/localtime", std::ios::binary) << clktest::tar_member(kArchive, "Eastern");
  struct Case {
    const char* rtc;
    const char* row3;
  } cases[] = {
      {"2024-01-15T12:00:00", "RTC TOD: 01/15/24 07:00:"},
      {"2024-07-01T12:00:00", "RTC TOD: 07/01/24 08:00:"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(board_rtc(board, c.rtc)) << board.error;
    Program p;
    ASSERT_TRUE(start_on_panel(board, p)) << board_screen_dump(board);
    EXPECT_TRUE(board_wait_text(board, 3, c.row3)) << c.rtc << board_screen_dump(board);
    EXPECT_EQ(board_row(board, 1).substr(4, 15), "TOD Clock Tests") << board_screen_dump(board);
    ASSERT_TRUE(board_press(board, "x"));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited);
    EXPECT_EQ(s.code, 0);
  }
}

TEST_F(ClkBoard, ZoneKeysInstallTheZoneAndTheNextStartShowsTheRtcInIt) {
  ASSERT_TRUE(board_rtc(board, "2024-07-01T12:00:00")) << board.error;
  ASSERT_FALSE(file_exists("/etc/localtime"));
  EXPECT_EQ(rtc_in_terminal_mode(board), "H/W RTC: 07/01/24 12:00:0");

  struct Case {
    const char* key;
    const char* zone;  // null: UTC
    const char* rtc;
  } cases[] = {
      {"1", "Eastern", "H/W RTC: 07/01/24 08:00:0"},  {"2", "Central", "H/W RTC: 07/01/24 07:00:0"},
      {"3", "Mountain", "H/W RTC: 07/01/24 06:00:0"}, {"4", "Pacific", "H/W RTC: 07/01/24 05:00:0"},
      {"5", nullptr, "H/W RTC: 07/01/24 12:00:0"},
  };
  for (const Case& c : cases) {
    const std::string what = std::string("key ") + c.key;
    const std::size_t logged = board_commands(board).size();
    Program p;
    ASSERT_TRUE(start_on_panel(board, p)) << what << board_screen_dump(board);
    ASSERT_TRUE(board_press(board, "2"));
    ASSERT_TRUE(board_wait_text(board, 1, "Set Time Zone Entry")) << what << board_screen_dump(board);
    ASSERT_TRUE(board_press(board, c.key));
    ExitStatus s = program_wait(p);
    EXPECT_TRUE(s.exited) << what;
    EXPECT_EQ(s.code, 0) << what;

    const Commands expected = {{"mount", "-n", "-o", "remount,rw", "/"}, {"mount", "-n", "-o", "remount,ro", "/"}};
    EXPECT_EQ(commands_since(board, logged), expected) << what;
    bool exists = false;
    const std::string localtime = read_file("/etc/localtime", exists);
    if (c.zone != nullptr) {
      EXPECT_TRUE(exists) << what;
      EXPECT_EQ(localtime, clktest::tar_member(kArchive, c.zone)) << what;
      EXPECT_FALSE(file_exists(std::string("/opt/tovrin/ombrisca/") + c.zone)) << what;
    } else {
      EXPECT_FALSE(exists) << what;
    }
    ASSERT_TRUE(board_rtc(board, "2024-07-01T12:00:00")) << board.error;
    EXPECT_EQ(rtc_in_terminal_mode(board), c.rtc) << what;
  }
}

TEST_F(ClkBoard, TimeEntryRunsDateWithTheFieldAndKeepsItsTextForTheNextEntry) {
  Program p;
  ASSERT_TRUE(start_on_panel(board, p));
  const std::size_t logged = board_commands(board).size();
  // Keys arrive one by one, each waited for: the field fills from the right.
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 1, "Set Time Entry")) << board_screen_dump(board);
  EXPECT_TRUE(board_wait_text(board, 2, "enter MMDDhhmmYYYY Time")) << board_screen_dump(board);
  const std::string digits = "121212002024";
  std::string field(16, ' ');
  for (char d : digits) {
    field = field.substr(1) + d;
    ASSERT_TRUE(board_press(board, std::string(1, d)));
    ASSERT_TRUE(board_wait_text(board, 5, field)) << board_screen_dump(board);
  }
  EXPECT_EQ(board_row(board, 5).substr(0, 16), "    121212002024");
  ASSERT_TRUE(board_press(board, "A"));
  ASSERT_TRUE(board_wait_text(board, 1, "TOD Clock Tests")) << board_screen_dump(board);
  EXPECT_EQ(commands_since(board, logged), (Commands{{"date", "121212002024"}}));

  // B keeps the accepted text: the next entry starts from it, both rows.
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 5, "    121212002024")) << board_screen_dump(board);
  EXPECT_EQ(board_row(board, 4).substr(0, 16), "    121212002024");
  ASSERT_TRUE(board_press(board, "*"));  // '*' is '.'
  ASSERT_TRUE(board_wait_text(board, 5, "   121212002024.")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "B"));
  ASSERT_TRUE(board_wait_text(board, 1, "TOD Clock Tests")) << board_screen_dump(board);

  // A time-out (30 s) keeps it as well.
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 5, "    121212002024")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "7"));
  ASSERT_TRUE(board_wait_text(board, 5, "   1212120020247")) << board_screen_dump(board);
  ASSERT_TRUE(board_wait_text(board, 1, "TOD Clock Tests")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 5, "    121212002024")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "B"));
  ASSERT_TRUE(board_wait_text(board, 1, "TOD Clock Tests")) << board_screen_dump(board);

  EXPECT_EQ(commands_since(board, logged), (Commands{{"date", "121212002024"}}));
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

TEST_F(ClkBoard, TimeEntryRefusesOtherKeysInTerminalMode) {
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_clk", "-t"}, Console::terminal));
  ASSERT_TRUE(program_wait_output(p, "Press any other key to return...")) << p.output;
  EXPECT_EQ(p.output.rfind("Start: TOD Clock Test\n2) Set Time\n3) Sync HW RTC\n4) Sync OS  TOD\n", 0), 0u)
      << p.output;
  ASSERT_TRUE(program_send(p, "1"));
  ASSERT_TRUE(program_wait_output(p, "Set Time Entry")) << p.output;
  ASSERT_TRUE(program_send(p, "5"));
  ASSERT_TRUE(program_wait_output(p, "               5\n")) << p.output;
  ASSERT_TRUE(program_send(p, "x"));
  ASSERT_TRUE(program_wait_output(p, "Invalid Selection\n")) << p.output;
  ASSERT_TRUE(program_send(p, "b"));
  ASSERT_TRUE(program_wait_output(p, "9) More")) << p.output;  // the whole main menu again
  ASSERT_TRUE(program_send(p, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_NE(p.output.find("End: TOD Clock Test\n"), std::string::npos);
  EXPECT_TRUE(board_commands(board).empty());
}

TEST_F(ClkBoard, SyncKeysRunHwclockAndAfterKeyThreeTheRtcRowEqualsTheOsRow) {
  ASSERT_TRUE(board_rtc(board, "2024-07-01T12:00:00")) << board.error;
  Program p;
  ASSERT_TRUE(start_on_panel(board, p));
  ASSERT_TRUE(board_wait_text(board, 3, "RTC TOD: 07/01/24 12:")) << board_screen_dump(board);
  ASSERT_TRUE(board_press(board, "4"));
  ASSERT_TRUE(wait_commands(board, 1));
  ASSERT_TRUE(board_press(board, "3"));
  ASSERT_TRUE(board_wait_gone(board, 3, "07/01/24")) << board_screen_dump(board);
  // Both rows come from one pass; they can differ only across a second's turn.
  bool same = false;
  for (int attempt = 0; attempt < 20 && !same; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the next pass
    std::vector<std::string> rows = board_screen(board);
    same = rows.size() > 3 && rows[2].substr(9, 17) == rows[3].substr(9, 17);
  }
  EXPECT_TRUE(same) << board_screen_dump(board);
  const Commands expected = {{"/sbin/hwclock", "-u", "-s"}, {"/sbin/hwclock", "-u", "-w"}};
  EXPECT_EQ(board_commands(board), expected);
  ASSERT_TRUE(board_press(board, "x"));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
}

TEST_F(ClkBoard, DataModuleThatCannotBeAttachedEndsWithStatusZero) {
  // A smaller segment under the module's key: attaching the full size fails.
  const int id = shmget(0x2020, 64, IPC_CREAT | 0666);
  ASSERT_GE(id, 0);
  Program p;
  ASSERT_TRUE(program_start(p, {"./om_clk", "-t", "-c"}, Console::terminal));
  ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(p.output, "Fail: opening data module: 22\n");
  shmctl(id, IPC_RMID, nullptr);
}

TEST_F(ClkBoard, EndsByItselfAfterAboutThirtyOneSecondsWithoutAKey) {
  Program p;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(program_start(p, {"./om_clk", "-t"}, Console::terminal));
  ExitStatus s = program_wait(p, 240000);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  ASSERT_GE(p.output.size(), 20u);
  EXPECT_EQ(p.output.substr(p.output.size() - 20), "End: TOD Clock Test\n");
  // Sixty idle passes of 512 ms: never much sooner (a slow board only adds to it).
  EXPECT_GE(seconds, 28) << p.output;
}

}  // namespace
