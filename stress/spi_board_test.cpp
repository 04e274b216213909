// The SPI device worker and the SPI exchange on a board.
#include <string>
#include <fcntl.h>
#include <unistd.h>


#include "stress_board_fixture.h"
#include "om/fio.h"
#include "spi_workers.h"

namespace {

struct StressSpiBoard : StressBoardTest {
  // Only success counts; the reply text is dropped.
  bool request(const std::string& line) {
    std::string reply;
    return board_request(board, line, reply);
  }
};

// Kinds 4 and 8 echo through the reserved and manufacturer nodes, so both need spi-echo on and
// count writes. Kinds 1 and 2 only read.
TEST_F(StressSpiBoard, EachKindReadsOrEchoes) {
  ASSERT_TRUE(request("spi-echo manufacturer"));
  ASSERT_TRUE(request("spi-echo reserved"));
  struct Case {
    int kind;
    bool writes;
  };
  const Case cases[] = {{1, false}, {2, false}, {4, true}, {8, true}};
  for (const Case& c : cases) {
    pid_t pid = start_spi_device(0, c.kind);
    ASSERT_GT(pid, 0) << c.kind;
    WorkerCounters& r = counters[worker_index];
    ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) >= 3; })) << c.kind;
    EXPECT_EQ(word_load(r.error1) + word_load(r.error2), 0) << c.kind;
    EXPECT_EQ(word_load(r.port), c.kind) << c.kind;
    if (c.writes) {
      EXPECT_GE(word_load(r.write_count), 3) << c.kind;
    }
    EXPECT_EQ(stop_and_wait(worker_index, pid), 2) << c.kind;
  }
}

TEST_F(StressSpiBoard, EchoLostRaisesError2) {
  ASSERT_TRUE(request("spi-echo manufacturer"));
  pid_t pid = start_spi_device(0, 8);
  ASSERT_GT(pid, 0);
  WorkerCounters& r = counters[1];
  ASSERT_TRUE(wait_for([&] { return word_load(r.read_count) >= 2; }));
  EXPECT_EQ(word_load(r.error2), 0);
  // With the echo off, the bytes read back no longer match the 20 '#' bytes sent, so each pass
  // counts in error2.
  ASSERT_TRUE(request("spi-echo manufacturer off"));
  ASSERT_TRUE(wait_for([&] { return word_load(r.error2) >= 2; }));
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

TEST_F(StressSpiBoard, DatakeyNotFittedCountsNothing) {
  // A zero byte in datakeypresent means not fitted: the worker skips the datakey read but still
  // sets its port word, so the port check shows a pass ran with all counts at 0.
  ASSERT_TRUE(board_file_write(board, "datakeypresent", std::string(1, '\0')));
  pid_t pid = start_spi_device(0, 1);
  ASSERT_GT(pid, 0);
  WorkerCounters& r = counters[1];
  ASSERT_TRUE(wait_for([&] { return word_load(r.port) == 1; }));
  word_store(r.pause, PAUSE_REQUEST);
  ASSERT_TRUE(wait_for([&] { return word_load(r.pause) == PAUSE_ACK; }));
  EXPECT_EQ(word_load(r.read_count) + word_load(r.error1) + word_load(r.error2), 0);
  EXPECT_EQ(stop_and_wait(1, pid), 2);
}

TEST_F(StressSpiBoard, SpiExchangeAnswersKnownCommandsAndRefusesTheRest) {
  ASSERT_TRUE(request("fio 219"));
  int fd = open("/dev/manufacturer", O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  std::uint8_t req[64] = {FIO_ADDR_MODULE, FIO_CONTROL, FIO_CMD_MODULE_ID};
  std::uint8_t reply[64] = {};
  EXPECT_EQ(fio_spi_transact(req, 3, reply, 4, fd), 0);
  EXPECT_EQ(reply[0], FIO_ADDR_MODULE);
  EXPECT_EQ(reply[2], FIO_CMD_MODULE_ID | FIO_REPLY_BIT);
  EXPECT_EQ(reply[3], FIO_TYPE_T38);
  const std::size_t frames = boardclient::board_requests(board).size();
  // '3', '8' and '9' have no entry in the reply-length table, so each is refused with 1.
  for (std::uint8_t command : {'3', '8', '9'}) {
    req[2] = command;
    EXPECT_EQ(fio_spi_transact(req, 4, reply, 4, fd), 1) << command;
  }
  req[2] = '6';
  // Command '6' has a 30-byte reply. The total exceeds FIO_SPI_BUF, so it is refused before any
  // transfer, and the board's request count stays unchanged.
  EXPECT_EQ(fio_spi_transact(req, 60, reply, 30, fd), 1) << "60 + 30 + 40 bytes do not fit";
  EXPECT_EQ(boardclient::board_requests(board).size(), frames) << "no transfer was made";
  close(fd);
}

}  // namespace
