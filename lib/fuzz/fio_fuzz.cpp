// Field-I/O replies as the library decodes them: the SPI receive buffer
// searched for a command's reply, the serial module probe's reply on the
// synchronous port, and a read-inputs reply fixed up and judged against a
// row of each wiring map.
//
// Input: one byte that picks the decoder, then its bytes.
//   0  SPI: a byte for the command's row of fio_spi_commands, then the
//      receive buffer (128 bytes, zero past the input)
//   1  serial probe: the module's reply on the port
//   2  inputs: map (0-3), row, fix-up bits, bytes compared, then the input
//      bytes (zero past the input)
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "om/fio.h"
#include "om/fiotest.h"
#include "om/options.h"

const char* opt_string = "ctS";
char prog_name[32] = "fio_fuzz";

namespace {

std::uint8_t byte_at(const std::uint8_t* data, std::size_t size, std::size_t i) { return i < size ? data[i] : 0; }

void spi_reply(const std::uint8_t* data, std::size_t size) {
  const FioSpiCommand& row = fio_spi_commands[byte_at(data, size, 0) % fio_spi_commands.size()];
  std::array<std::uint8_t, FIO_SPI_BUF> rx{};
  std::copy_n(data + std::min<std::size_t>(size, 1), std::min<std::size_t>(size > 0 ? size - 1 : 0, rx.size()),
              rx.begin());
  const std::uint8_t req[3] = {FIO_ADDR_MODULE, FIO_CONTROL, row.marked_as};
  // The reply's frame exactly: address, control, then the reply less its check byte.
  auto reply = std::make_unique<std::uint8_t[]>(row.reply_len + 1u);
  spi_reply_unpack(req, rx, static_cast<std::uint8_t>(row.marked_as | FIO_REPLY_BIT), row.reply_len, reply.get());
}

void serial_probe(const std::uint8_t* data, std::size_t size) {
  const std::string messages[] = {std::string(fuzzsupport::as_text(data, size))};
  fuzzsupport::SocketPair port = fuzzsupport::socket_pair_with(SOCK_STREAM, messages);
  std::array<std::uint8_t, 30> reply{};
  std::array<std::uint8_t, 3> req{};
  opt_terminal = 1;  // progress texts into msg_buf only, no screen
  spi_probe_serial(port.near, FIO_ADDR_MODULE, reply.data(), req.data());
  fuzzsupport::close_pair(port);
}

void loop_inputs(const std::uint8_t* data, std::size_t size) {
  const FioLoopMapRow* maps[] = {fio_map_direct.data(), fio_map_2070_8.data(), fio_map_t38.data(),
                                 fio_map_t38d.data()};
  const FioLoopMapRow* map = maps[byte_at(data, size, 0) % 4];
  const FioLoopMapRow& row = map[byte_at(data, size, 1) % fio_map_rows(map)];
  const std::uint8_t fixups = byte_at(data, size, 2) & 0x07;
  // The programs compare at most 15 input bytes; the fix-ups reach byte 11.
  const std::size_t compared = byte_at(data, size, 3) % 16;
  const std::size_t length = std::max<std::size_t>(12, compared);
  auto inputs = std::make_unique<std::uint8_t[]>(length);
  for (std::size_t i = 0; i < length; ++i) inputs[i] = byte_at(data, size, 4 + i);
  fio_fix_inputs(fixups, 1, inputs.get());
  fio_check_inputs(row, inputs.get(), compared);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzzsupport::stdout_discard();
  switch (data[0] % 3) {
    case 0: spi_reply(data + 1, size - 1); break;
    case 1: serial_probe(data + 1, size - 1); break;
    default: loop_inputs(data + 1, size - 1); break;
  }
  return 0;
}
