// The Ethernet load pair on a board whose two ports carry the load-test
// addresses; the test's own sockets on those addresses play foreign peers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "../load_board.h"
#include "om/ethload.h"
#include "om/loadtest.h"

using namespace boardclient;
using namespace loadboard;

namespace {

class LoadServerBoard : public LoadBoardTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadBoardTest::SetUp());
    dm->load_errors.fill(7);
  }
};

TEST_F(LoadServerBoard, PairExchangesWithoutFailureAndEndsOnTheStopWord) {
  // The shell starts the server and at once the client: the client's first
  // message may come before the server holds its port. Either order, and
  // the client held back until the server is bound, is a clean run.
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    bool wait_for_bind;
  };
  const Case cases[] = {
      {"the client once the server is bound", "./om_loadserver", "./om_loadclient", true},
      {"back to back, as the shell starts them", "./om_loadserver", "./om_loadclient", false},
      {"the client first", "./om_loadclient", "./om_loadserver", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic_ref<std::uint32_t>(dm->load_stop).store(0);
    dm->load_running.fill(1);
    dm->load_errors.fill(7);
    const int passes = count_syslog("Pass: eth1 sent data to eth0, 1000x");
    Program first, second;
    ASSERT_TRUE(program_start(first, {c.first}, Console::terminal));
    if (c.wait_for_bind) {
      ASSERT_TRUE(wait_for([] { return udp_port_bound(ETH_LOAD_SERVER.port); }));
    }
    ASSERT_TRUE(program_start(second, {c.second}, Console::terminal));
    // One pass line at the first message, the next at message 1001.
    EXPECT_TRUE(wait_for([&] { return count_syslog("Pass: eth1 sent data to eth0, 1000x") >= passes + 2; }, 60000));
    stop_and_wait({&first, &second});
    EXPECT_EQ(dm->load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(dm->load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{7, 7, 7, 7, 7, 0, 0}));
    EXPECT_EQ(count_syslog("Fail:"), 0);
  }
}

TEST_F(LoadServerBoard, AForeignDatagramCountsOnceAndIsAcknowledged) {
  Program server;
  ASSERT_TRUE(program_start(server, {"./om_loadserver"}, Console::terminal));
  int peer = udp_socket("192.168.103.154", 40001);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(wait_for([] { return udp_port_bound(ETH_LOAD_SERVER.port); }));
  ASSERT_TRUE(send_to(peer, "192.168.103.153", 12301, "not the message"));
  EXPECT_EQ(receive(peer, 5000), "ack");
  EXPECT_TRUE(board_wait_syslog(board, "Fail: mismatched sent and received data", 5000));
  EXPECT_TRUE(wait_for([&] { return word(dm->load_errors[LOAD_ETH0]) == 1; }));
  const std::uint32_t foreign = word(dm->load_errors[LOAD_ETH0]);

  ASSERT_TRUE(send_to(peer, "192.168.103.153", 12301, std::string_view(loop_test_message, LOOP_TEST_MESSAGE_LEN)));
  EXPECT_EQ(receive(peer, 5000), "ack");
  EXPECT_TRUE(board_wait_syslog(board, "Pass: eth1 sent data to eth0, 1000x", 5000));
  stop_and_wait({&server});
  EXPECT_EQ(dm->load_errors[LOAD_ETH0], foreign);  // the good message counted nothing
  EXPECT_EQ(foreign, 1u);
  EXPECT_EQ(dm->load_errors[LOAD_ETH1], 7u);
  EXPECT_EQ(dm->load_running[LOAD_ETH0], 0u);
  EXPECT_EQ(count_syslog("Fail: recvfrom"), 0);
  close(peer);
}

}  // namespace
