// The shell's start-up on a controller without /dev/sci (the panel only on
// /dev/sp6), without sp2, sp5s and sp8 (the test puts a regular file in sp8's place):
// the panel's speed guess and the census of the ports.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/shm.h>
#include <unistd.h>

#include "om/datamod.h"
#include "shell_board.h"

using namespace boardclient;
using namespace shelltest;

const char* opt_string = "";
char prog_name[32] = "shell_main_census_board_test";

namespace {

class CensusBoard : public ShellBoard {
 protected:
  void SetUp() override {
    ShellBoard::SetUp();
    ASSERT_EQ(dm_attach(&dm_ptr), 0);
  }
  void TearDown() override {
    if (shell.pid > 0 && program_running(shell)) {
      kill(shell.pid, SIGKILL);
      program_wait(shell);
    }
    dm_detach();
    ShellBoard::TearDown();
  }

  // The shell on the panel's serial port, at its main menu.
  void start_on_panel() {
    ASSERT_TRUE(program_start(shell, {"./ombrisca"}, Console::fallback));
    ASSERT_TRUE(board_wait_text(board, 8, "Enter Selection:")) << board_screen_dump(board);
    ASSERT_TRUE(board_wait_syslog(board, "guess baud"));
  }

  Program shell;
};

TEST_F(CensusBoard, PortsThatOpenArePresentWithTheirOptions) {
  // Values an earlier shell left in the records of ports that will not open.
  dm_ptr->ports[1].fc_mode = 4;
  dm_ptr->ports[1].opts.speed = 9;
  // A regular file in sp8's place: its size, 0x500, carries mode 5.
  ASSERT_TRUE(write_text("/dev/sp8", std::string(0x500, '\0')));
  start_on_panel();
  const std::uint8_t present[DM_PORTS] = {1, 0, 1, 1, 1, 1, 1};
  for (std::size_t i = 0; i < DM_PORTS; ++i) EXPECT_EQ(dm_ptr->ports[i].present, present[i]) << i;
  // A port that failed keeps what its record held.
  EXPECT_EQ(dm_ptr->ports[1].fc_mode, 4u);
  EXPECT_EQ(dm_ptr->ports[1].opts.speed, 9);
  // A node that reports a size carries the flow-control mode in bits 8-10.
  EXPECT_EQ(dm_ptr->ports[6].fc_mode, 5u);
  EXPECT_EQ(dm_ptr->ports[0].fc_mode, 0u);
  // sp1, sp3, sp5 at 9600 bit/s; sp6 keeps the panel's 115200 (code 17).
  for (std::size_t i : {0u, 2u, 4u}) EXPECT_EQ(dm_ptr->ports[i].opts.speed, 13) << i;
  EXPECT_EQ(dm_ptr->ports[5].opts.speed, 17);
  // sp5s is missing: the probe could not open it.
  EXPECT_TRUE(board_wait_syslog(board, "no T38 found -1"));
  // The panel works at the speed found: keys reach the menu.
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 2, "CPU/OS Test")) << board_screen_dump(board);
}

TEST_F(CensusBoard, A38400PanelIsFoundByItsSilence) {
  ASSERT_TRUE(board_panel_line(board, "speed 38400")) << board.error;
  start_on_panel();
  // The census reads sp6 after the guess: 38400 is code 15.
  EXPECT_EQ(dm_ptr->ports[5].present, 1);
  EXPECT_EQ(dm_ptr->ports[5].opts.speed, 15);
  ASSERT_TRUE(board_press(board, "1"));
  ASSERT_TRUE(board_wait_text(board, 2, "CPU/OS Test")) << board_screen_dump(board);
}

}  // namespace
