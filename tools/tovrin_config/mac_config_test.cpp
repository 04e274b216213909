// tovrin_config's OUI check against the configured vendor_oui.
#include <gtest/gtest.h>

#include <cstdint>

#include "mac_config.h"
#include "tovrin_settings.h"

namespace {

TEST(MacOuiCheck, ComparesTheFirstThreeBytes) {
  // The low three bytes of vendor_oui, most significant first: for example 0x001122 gives 00 11
  // 22.
  const std::uint8_t oui[3] = {static_cast<std::uint8_t>(vendor_oui >> 16), static_cast<std::uint8_t>(vendor_oui >> 8),
                               static_cast<std::uint8_t>(vendor_oui)};
  struct Case {
    const char* what;
    std::uint8_t bytes[6];
    int result;
  };
  // XOR with one bit makes a byte differ from the expected one whatever vendor_oui holds; the
  // maker's case shows that bytes after the third are ignored.
  const Case cases[] = {
      {"the maker's", {oui[0], oui[1], oui[2], 0xaa, 0xbb, 0xcc}, 0},
      {"first byte differs", {static_cast<std::uint8_t>(oui[0] ^ 0x80), oui[1], oui[2], 0, 0, 0}, 1},
      {"second byte differs", {oui[0], static_cast<std::uint8_t>(oui[1] ^ 1), oui[2], 0, 0, 0}, 1},
      {"third byte differs", {oui[0], oui[1], static_cast<std::uint8_t>(oui[2] ^ 1), 0, 0, 0}, 1},
      {"bytes in the wrong order", {oui[2], oui[1], static_cast<std::uint8_t>(oui[0] ^ 0x40), 0, 0, 0}, 1},
  };
  // The case's name is streamed so that a failure says which case broke.
  for (const Case& c : cases) EXPECT_EQ(mac_oui_check(c.bytes), c.result) << c.what;
}

}  // namespace
