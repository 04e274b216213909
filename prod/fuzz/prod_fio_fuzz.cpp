// Field-I/O replies as the production runner's serial exchange takes them:
// up to five attempts, each reading one reply from the synchronous port
// (here one message of a sequenced-packet socket pair, as one read of the
// port gives one frame).
//
// Input: a byte for the reply length asked for, a byte for the expected
// reply code, the reply buffer's bytes before the exchange (a length byte,
// then the bytes: the runner reuses its buffer between requests), then the
// replies, each a length byte and its bytes.
//
// Besides the sanitizers' checks: an exchange that succeeds must have read
// a reply that carries the code itself; what the buffer held before is no
// reply.
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "om/fio.h"
#include "prod.h"

const char* opt_string = "aihPpfT:S";
char prog_name[32] = "om_prod";

namespace {

constexpr std::uint16_t kReplyLengths[] = {4, 10, 22, 24, 512};
constexpr std::uint8_t kCodes[] = {0xBC, 0xB1, 0xB2, 0xB3, 0xB4, 0xB6, 0xB7, 0xB8, 0xB9};
constexpr int kAttempts = 5;

// The next length-prefixed piece of the input.
std::string take(const std::uint8_t*& data, std::size_t& size) {
  if (size == 0) return {};
  std::size_t n = std::min<std::size_t>(data[0], size - 1);
  std::string piece(fuzzsupport::as_text(data + 1, n));
  data += n + 1;
  size -= n + 1;
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  fuzzsupport::stdout_discard();
  const std::uint16_t reply_len = kReplyLengths[data[0] % std::size(kReplyLengths)];
  const std::uint8_t code = kCodes[data[1] % std::size(kCodes)];
  data += 2;
  size -= 2;
  const std::string before = take(data, size);
  std::vector<std::string> replies;
  while (size > 0) replies.push_back(take(data, size));

  std::array<std::uint8_t, 512> reply{};
  std::copy_n(before.begin(), std::min(before.size(), reply.size()), reply.begin());
  fuzzsupport::SocketPair port = fuzzsupport::socket_pair_with(SOCK_SEQPACKET, replies);
  prod_fd = port.near;
  const std::uint8_t request[3] = {FIO_ADDR_MODULE, FIO_CONTROL, static_cast<std::uint8_t>(code & 0x7F)};
  const int result = fio_transact_serial(request, sizeof request, reply.data(), reply_len, code);
  // A failed exchange closes the port itself.
  if (prod_fd < 0) port.near = -1;
  prod_fd = -1;
  fuzzsupport::close_pair(port);

  if (result == 0) {
    bool carried = false;
    int read = 0;
    for (const std::string& r : replies) {
      if (r.empty()) continue;  // never sent
      if (++read > kAttempts) break;
      if (r.size() > 2 && static_cast<std::uint8_t>(r[2]) == code) carried = true;
    }
    if (!carried) {
      std::fprintf(stderr, "an exchange passed on a reply that did not carry its code\n");
      std::abort();
    }
  }
  return 0;
}
