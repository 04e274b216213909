// om_eprom: sums the boot ROM twice and says whether the passes agree.
#include <cstdio>

#include "eprom_sum.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "ct";
char prog_name[32] = "om_eprom";

namespace {

constexpr const char* boot_rom_device = "/dev/u-boot";

void show(std::uint8_t row) { scr_show(1, row, msg_buf.data()); }

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);

  if (opt_terminal != 0) {
    std::puts("Start: Boot ROM Test");
    std::puts("Calculating Checksum...");
  } else {
    scr_print_at(1, 12, 1, "Boot ROM Test");
    scr_print_at(0, 1, 3, "Calculating Checksum");
  }

  const EpromResult result = eprom_checksum(boot_rom_device);
  if (result.status != EpromStatus::done) {
    eprom_failure_text(result, msg_buf);
    show(8);
    // A failure is left on the panel for the full pause, continuous or not.
    if (opt_terminal == 0) key_wait(0, 0x80000a00);
    test_exit(opt_continuous);
  }

  eprom_checksum_text(result, msg_buf);
  show(3);
  eprom_verdict_text(result, msg_buf);
  show(4);

  if (opt_terminal != 0) {
    std::puts("End: Boot ROM Test");
  } else {
    scr_print_at(0, 1, 8, "Press a key to continue");
    key_wait(opt_continuous, 0x80001e00);
  }
  test_exit(opt_continuous);
}
