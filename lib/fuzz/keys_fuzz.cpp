// Key bytes and panel replies: the key reader's decoding of a stream of
// bytes on standard input (escape sequences or single-byte panel codes, with
// and without the SPI key map), the panel queries' replies on standard input
// and the baud guess's identification reply on the panel's port.
//
// Input: one byte that picks what reads the rest, then the bytes read.
//   bits 0-2  0-3 key reader, 4 fp_query_a, 5 fp_query_status,
//             6 fp_query_cursor, 7 fp_guess_baud
//   bit 3     single-byte panel codes (the data module's fpApi)
//   bit 4     SPI key map (-S)
// fp_query_type is left out: it sleeps 0.4 s for every reply, and its reply
// is one read whose third byte is taken as it is.
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/ports.h"

const char* opt_string = "ctS";
char prog_name[32] = "keys_fuzz";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  fuzzsupport::stdout_discard();
  // The key reader takes the panel's mode from the data module: a module
  // of the target's own, never the machine's shared memory.
  static DataModule module{};
  dm_ptr = &module;
  const std::uint8_t pick = data[0];
  module.fpApi = (pick & 0x08) != 0 ? 1 : 0;
  spi_mode = (pick & 0x10) != 0 ? 1 : 0;
  const std::string rest(fuzzsupport::as_text(data + 1, size - 1));

  fuzzsupport::fuzzer_timer_save();
  switch (pick & 0x07) {
    case 4:
      fuzzsupport::stdin_from(rest);
      fp_query_a();
      break;
    case 5: {
      fuzzsupport::stdin_from(rest);
      std::uint8_t status[6];
      fp_query_status(status);
      break;
    }
    case 6: {
      fuzzsupport::stdin_from(rest);
      std::uint8_t column = 0, row = 0;
      fp_query_cursor(&column, &row);
      break;
    }
    case 7: {
      const std::string messages[] = {rest};
      fuzzsupport::SocketPair port = fuzzsupport::socket_pair_with(SOCK_STREAM, messages);
      fp_guess_baud(port.near);
      fuzzsupport::close_pair(port);
      break;
    }
    default:
      // Every key in the stream, until the input ends (each read takes at
      // least one byte, so the loop is bounded).
      fuzzsupport::stdin_from(rest);
      key_input_closed = 0;
      for (std::size_t n = 0; n <= rest.size() && key_input_closed == 0; ++n) key_read(1000);
      break;
  }
  fuzzsupport::fuzzer_timer_restore();
  spi_mode = 0;
  return 0;
}
