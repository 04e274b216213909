// Field-I/O replies as the stress tester takes them: the bytes received so
// far in one exchange searched for the reply's marker (at its place, or
// later after a resynchronisation), the reply cut from them, and the module
// type of a probe's reply looked up.
//
// Input: a byte for the command whose reply is awaited, a byte for the
// reply length asked for, then the bytes received (at most the exchange's
// 1000).
#include <cstdint>
#include <memory>

#include "fio_workers.h"
#include "om/fio.h"

const char* opt_string = "";
char prog_name[32] = "om_stress";

namespace {

// The commands the tester sends and the reply lengths it asks for.
constexpr std::uint8_t kCommands[] = {FIO_CMD_MODULE_ID, FIO_CMD_STATUS, FIO_CMD_SET_OUTPUTS, FIO_CMD_READ_INPUTS};
constexpr std::uint16_t kLengths[] = {4, 10, 15, 22, 24};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > 1000) return 0;
  const auto marker = static_cast<std::uint8_t>(kCommands[data[0] % std::size(kCommands)] | FIO_REPLY_BIT);
  const std::uint16_t reply_len = kLengths[data[1] % std::size(kLengths)];
  const std::size_t count = size - 2;
  // Exactly what was received and exactly the reply asked for, so a read or
  // write past either is seen.
  auto got = std::make_unique<std::uint8_t[]>(count);
  for (std::size_t i = 0; i < count; ++i) got[i] = data[2 + i];
  auto reply = std::make_unique<std::uint8_t[]>(reply_len);
  int found_at = 0;
  if (fio_reply_take(got.get(), count, marker, reply.get(), reply_len, &found_at) >= 0 && reply_len > 3)
    fio_shape_for(reply[3]);
  return 0;
}
