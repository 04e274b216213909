// What the field-I/O programs' board tests share: fitting the board's module
// and reading its frame log.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"

namespace fioboard {

class FioProgramBoard : public boardclient::BoardTest {
 protected:
  // Description lines "fio ..." applied in order ("2 serial", "harness auto").
  void fit(const std::vector<std::string>& lines) {
    std::string reply;
    for (const std::string& line : lines)
      ASSERT_TRUE(boardclient::board_request(board, "fio " + line, reply)) << line << ": " << board.error;
  }
  void control(const std::string& line) {
    std::string reply;
    ASSERT_TRUE(boardclient::board_request(board, line, reply)) << line << ": " << board.error;
  }
  std::vector<std::string> frame_log() {
    std::string reply;
    std::vector<std::string> lines;
    EXPECT_TRUE(boardclient::board_request(board, "fio-log", reply, &lines)) << board.error;
    return lines;
  }
  // Requests (program to module) of the frame log with this command, as
  // their bytes from the command on: serial frames lose address and
  // control, SPI requests their check byte and transfer length.
  std::vector<std::vector<int>> requests(char command) {
    std::vector<std::vector<int>> out;
    for (const std::string& line : frame_log()) {
      std::vector<int> bytes;
      std::string_view rest;
      if (line.rfind("ser> ", 0) == 0) rest = std::string_view(line).substr(5);
      else if (line.rfind("spi> ", 0) == 0) rest = std::string_view(line).substr(5);
      else continue;
      const bool spi = line[1] == 'p';
      for (std::size_t i = 0; i + 2 <= rest.size() && rest[i] != '('; i += 3)
        bytes.push_back(std::stoi(std::string(rest.substr(i, 2)), nullptr, 16));
      if (!spi && bytes.size() >= 2) bytes.erase(bytes.begin(), bytes.begin() + 2);
      if (spi && !bytes.empty()) bytes.pop_back();
      if (!bytes.empty() && bytes[0] == static_cast<unsigned char>(command)) out.push_back(bytes);
    }
    return out;
  }
  // Waits until the module has seen at least n requests with this command
  // (the frame log has no wait of its own, so it is read again every 20 ms).
  bool wait_requests(char command, std::size_t n, int timeout_ms = 60000) {
    for (int waited = 0; waited < timeout_ms; waited += 20) {
      if (requests(command).size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::size_t syslog_count(std::string_view text) {
    auto records = boardclient::board_syslog(board);
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const std::string& r) {
      return r.find(text) != std::string::npos;
    }));
  }
};

}  // namespace fioboard
