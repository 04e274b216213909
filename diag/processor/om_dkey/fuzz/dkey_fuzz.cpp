// The datakey's network record and the editor's address texts: the first
// 64 bytes as the record read from a key (checked, and its addresses put
// into the editor's fields as the editor starts), the rest as characters
// typed into a field and as an address text read back, both parsed as the
// editor and the copy to the key parse them (the library's strict address
// parser, which the shell's editors share).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "dkey.h"
#include "fuzz_support.h"
#include "om/datakey.h"
#include "om/nethelp.h"

const char* opt_string = "ctp";
char prog_name[32] = "om_dkey";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, DK_RECORD_SIZE> bytes{};
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  DatakeyRecord record;
  std::memcpy(&record, bytes.data(), sizeof record);
  std::uint32_t address = 0, netmask = 0, gateway = 0;
  DkField field = dk_field_zero();
  if (dk_record_check(record, &address, &netmask, &gateway) == 0) {
    field = dk_field_of(address);
    dk_field_of(netmask);
    dk_field_of(gateway);
  }

  const std::string text(fuzzsupport::as_text(data + std::min(size, bytes.size()), size - std::min(size, bytes.size())));
  std::uint32_t parsed = 0;
  if (net_parse_address(text, &parsed)) {
    // What the parser takes, written back, reads as the same address.
    std::array<char, 16> again{};
    net_format_address(parsed, again);
    std::uint32_t reparsed = 0;
    if (!net_parse_address(again.data(), &reparsed) || reparsed != parsed) __builtin_trap();
  }
  for (char c : text) dk_field_push(field, c);
  net_parse_address(dk_field_text(field).data(), &parsed);
  return 0;
}
