// What the om_dkey board tests share: keys with the pattern or a settings
// record, and typing into the editor one key at a time.
#pragma once

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "board_fixture.h"
#include "om/datakey.h"
#include "om/dk_pattern.h"

namespace dkeytest {

using namespace boardclient;

inline constexpr std::size_t kKeySize = 8192;

// A key holding the test pattern at its start (the rest erased, 0xff).
inline std::string pattern_key() {
  std::string key(reinterpret_cast<const char*>(dk_test_pattern.data()), dk_test_pattern.size());
  key.resize(kKeySize, '\xff');
  return key;
}

inline std::uint32_t addr(const char* text) { return inet_addr(text); }

// A key holding a settings record (good CRC unless broken).
inline std::string settings_key(const char* address, const char* netmask, const char* gateway,
                                bool break_crc = false) {
  DatakeyRecord r = dk_record_build(addr(address), addr(netmask), addr(gateway));
  if (break_crc) r.crc[0] ^= 0xff;
  std::string key(reinterpret_cast<const char*>(&r), sizeof r);
  key.resize(kKeySize, '\xff');
  return key;
}

// Bytes 16-27 of the key: address, netmask and gateway as stored.
inline std::string key_addresses(Board& board) {
  std::string key;
  if (!board_file_read(board, "datakey", key) || key.size() < 28) return "unreadable";
  std::string hex;
  for (std::size_t i = 16; i < 28; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x", static_cast<unsigned>(static_cast<unsigned char>(key[i])));
    hex += b;
  }
  return hex;
}

inline bool logged(Board& board, std::string_view text) {
  for (const std::string& r : board_syslog(board))
    if (r.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace dkeytest
