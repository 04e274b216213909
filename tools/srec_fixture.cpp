// Fixtures from srec_cat (see srec_fixture.h). srec_cat runs from an
// argument vector, in a scratch directory of the test's own.
#include "srec_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "om/command.h"

namespace srecfixture {

// Runs "srec_cat -version" with both outputs discarded; exit status 0 counts as available.
bool srec_cat_available() {
  CmdRun how;
  how.out = CmdOutput::discard;
  how.err = CmdOutput::discard;
  return cmd_run({"srec_cat", "-version"}, &how) == 0;
}

// An xorshift generator: three shift-xor steps per byte, and the byte is the low 8 bits of the
// state. The same n and seed always give the same bytes.
std::vector<std::uint8_t> test_binary(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> out(n);
  std::uint32_t x = 2463534242u ^ seed;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

// Writes the binary into a fresh mkdtemp directory, has srec_cat convert it to Motorola records,
// and reads the result back. An mkdtemp or srec_cat failure gives an empty string.
std::string srec_cat_text(const std::vector<std::uint8_t>& binary, std::uint32_t offset, int address_len,
                          int block_size) {
  char dir[] = "/tmp/srecfixture.XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string in = std::string(dir) + "/image.bin";
  const std::string out = std::string(dir) + "/image.srec";
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size()));
  }
  char off[32], alen[32], obs[32];
  // The offset goes to srec_cat in hex, for example 4096 becomes "0x1000".
  std::snprintf(off, sizeof off, "0x%x", unsigned(offset));
  std::snprintf(alen, sizeof alen, "-address-length=%d", address_len);
  std::snprintf(obs, sizeof obs, "-obs=%d", block_size);
  CmdRun how;
  how.out = CmdOutput::discard;
  int status = cmd_run({"srec_cat", in.c_str(), "-binary", "-offset", off, "-o", out.c_str(), "-Motorola", alen,
                        obs},
                       &how);
  std::string text;
  if (status == 0) {
    std::ifstream f(out, std::ios::binary);
    std::ostringstream all;
    all << f.rdbuf();
    text = all.str();
  }
  // The files and the directory are removed whether or not srec_cat succeeded.
  unlink(in.c_str());
  unlink(out.c_str());
  rmdir(dir);
  return text;
}

}  // namespace srecfixture
