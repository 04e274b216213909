// om_prod on boards that lack a node: a serial port, the datakey or its
// presence node.
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "board_fixture.h"

using namespace boardclient;

namespace {

std::string run_test(const char* number) {
  Program p;
  EXPECT_TRUE(program_start(p, {"./om_prod", "-T", number}, Console::terminal));
  const ExitStatus s = program_wait(p);
  EXPECT_TRUE(s.exited);
  EXPECT_EQ(s.code, 0);
  return p.output;
}

TEST_F(BoardTest, MissingNodesFailTheirTestsWithTheOpenError) {
  struct Case {
    const char* number;
    const char* text;
  };
  // Both boards lack sp4; om_prod_nodev has no datakey, om_prod_nopresence
  // a datakey but no presence node.
  std::string key;
  const bool no_presence = board_file_read(board, "datakey", key);
  const Case cases[] = {
      {"7", "Fail: Opening /dev/sp4: 2\nEND:FAIL SP4LOOP Test Unsuccessful\n"},
      {"18", no_presence ? "Fail: Key not inserted\n" : "Fail: Opening /datakey path: 2\n"},
  };
  for (const Case& c : cases) {
    const std::string out = run_test(c.number);
    EXPECT_NE(out.find(c.text), std::string::npos) << c.number << "\n" << out;
  }
}

TEST_F(BoardTest, SramVerifiesAllItStoredPassesAndRemovesItsFile) {
  // om_prod_nodev has a 64 KiB /r0, om_prod_nopresence the default one. The
  // written count is what the writes stored: the call that found the file
  // system full stored nothing.
  struct statvfs v{};
  ASSERT_EQ(statvfs("/r0", &v), 0);
  const std::string room = std::to_string(std::uint64_t{v.f_bfree} * v.f_bsize);
  const std::string out = run_test("3");
  EXPECT_NE(out.find("\n" + room + " bytes written to SRAM file\n" + room + " bytes verified from SRAM file\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("END:PASS SRAM Test Successful"), std::string::npos) << out;
  EXPECT_NE(out.find("NRESULTS=6"), std::string::npos) << out;
  EXPECT_NE(access("/r0/sram.tst", F_OK), 0);
}

}  // namespace
