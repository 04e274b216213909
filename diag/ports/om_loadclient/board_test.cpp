// om_loadclient on a board with the load-test addresses; the test's own
// sockets stand in for the server and for a foreign host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "../load_board.h"
#include "om/ethload.h"
#include "om/loadtest.h"

using namespace boardclient;
using namespace loadboard;

namespace {

class LoadClientBoard : public LoadBoardTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoadBoardTest::SetUp());
    dm->load_errors.fill(7);
  }
};

TEST_F(LoadClientBoard, WithoutAServerEachSilentWaitCountsOnItsChannel) {
  Program client;
  ASSERT_TRUE(program_start(client, {"./om_loadclient"}, Console::terminal));
  // The first message waits out its time-out being refused; the later ones
  // go unanswered.
  EXPECT_TRUE(board_wait_syslog(board, "Fail: ack receive 111(Connection refused)", 60000));
  EXPECT_TRUE(board_wait_syslog(board, "Fail: ack receive 11(Resource temporarily unavailable)", 60000));
  stop_and_wait({&client});
  std::uint32_t fails = 0;
  for (const std::string& r : board_syslog(board))
    if (r.find("Fail: ack receive") != std::string::npos) ++fails;
  EXPECT_GE(fails, 1u);
  EXPECT_EQ(dm->load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{7, 7, 7, 7, 7, 7, fails}));
  EXPECT_EQ(dm->load_running, (std::array<std::uint32_t, LOAD_CHANNELS>{1, 1, 1, 1, 1, 1, 0}));
}

TEST_F(LoadClientBoard, AServerThatComesLateGetsTheFirstMessageAndNoFailureIsCounted) {
  Program client;
  ASSERT_TRUE(program_start(client, {"./om_loadclient"}, Console::terminal));
  ASSERT_TRUE(wait_for([] { return udp_port_bound(ETH_LOAD_CLIENT.port); }));
  // The server's port stays closed a while: the client's first message is
  // refused, likely several times over.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int server = udp_socket("192.168.103.153", 12301);
  ASSERT_GE(server, 0);
  const std::string message(loop_test_message, LOOP_TEST_MESSAGE_LEN);
  sockaddr_in from{};
  EXPECT_EQ(receive(server, 20000, &from), message);
  // Delivered once: nothing follows until it is answered.
  EXPECT_EQ(receive(server, 500), "");
  ASSERT_EQ(sendto(server, "ack", 3, 0, reinterpret_cast<sockaddr*>(&from), sizeof from), 3);
  EXPECT_EQ(receive(server, 20000), message);

  std::atomic_ref<std::uint32_t>(dm->load_stop).store(1);
  ASSERT_EQ(sendto(server, "ack", 3, 0, reinterpret_cast<sockaddr*>(&from), sizeof from), 3);
  ExitStatus s = program_wait(client, 20000);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(count_syslog("Fail:"), 0);
  EXPECT_EQ(dm->load_errors, (std::array<std::uint32_t, LOAD_CHANNELS>{7, 7, 7, 7, 7, 7, 0}));
  EXPECT_EQ(dm->load_running[LOAD_ETH1], 0u);
  close(server);
}

TEST_F(LoadClientBoard, AReplyFromElsewhereDoesNotTurnTheStream) {
  int server = udp_socket("192.168.103.153", 12301);
  int foreign = udp_socket("192.168.103.153", 40002);
  ASSERT_GE(server, 0);
  ASSERT_GE(foreign, 0);
  Program client;
  ASSERT_TRUE(program_start(client, {"./om_loadclient"}, Console::terminal));
  sockaddr_in from{};
  EXPECT_EQ(receive(server, 20000, &from), std::string(loop_test_message, LOOP_TEST_MESSAGE_LEN));
  EXPECT_EQ(ntohs(from.sin_port), 12302);
  // The first exchange is the server's; the foreign host answers the second.
  ASSERT_EQ(sendto(server, "ack", 3, 0, reinterpret_cast<sockaddr*>(&from), sizeof from), 3);
  EXPECT_EQ(receive(server, 20000), std::string(loop_test_message, LOOP_TEST_MESSAGE_LEN));

  // The foreign host answers in the server's place; the next message still
  // goes to the server.
  ASSERT_EQ(sendto(foreign, "ack", 3, 0, reinterpret_cast<sockaddr*>(&from), sizeof from), 3);
  EXPECT_EQ(receive(server, 20000), std::string(loop_test_message, LOOP_TEST_MESSAGE_LEN));
  // Nothing may reach the foreign host; half a second is plenty for a
  // message that would follow at once.
  EXPECT_EQ(receive(foreign, 500), "");

  std::atomic_ref<std::uint32_t>(dm->load_stop).store(1);
  ASSERT_EQ(sendto(server, "ack", 3, 0, reinterpret_cast<sockaddr*>(&from), sizeof from), 3);
  ExitStatus s = program_wait(client, 20000);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(dm->load_running[LOAD_ETH1], 0u);
  close(server);
  close(foreign);
}

}  // namespace
