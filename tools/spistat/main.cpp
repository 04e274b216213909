// spistat: the status byte of the boot loader behind an SPI node
// (spistat.h has the usage).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "spistat.h"

namespace {

// Prints the reason in angle brackets, then two usage lines (the first ends in a space before its
// newline), and exits 1.
[[noreturn]] void usage_stop(const char* reason) {
  std::printf("<%s>\n", reason);
  std::printf("usage: -d spidev -c cputype [-sbaud] \n");
  std::printf("usage: cputypes... spi, fio, fp\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  LoaderLink link;
  link.step_delay_us = kStatStepDelayUs;
  std::uint32_t speed = kStatSpeedHz;
  const char* device = nullptr;
  int opt;
  while ((opt = getopt(argc, argv, "s:c:d:")) != -1) {
    switch (opt) {
      case 's':
        if (!loader_speed_option(optarg, speed)) usage_stop("speed must be a whole number of Hz");
        break;
      case 'c':
        link.type = loader_type_option(optarg);
        // Type 0 means the name was not recognised. The program exits 1 without the usage lines.
        if (link.type == 0) return 1;
        // The -c switch scales the default pause of 100000 µs: fio gives 400000 µs, spi gives
        // 25000 µs; fp keeps the default.
        if (link.type == kDeviceFio) link.step_delay_us *= 4;
        if (link.type == kDeviceSpiLoader) link.step_delay_us /= 4;
        break;
      case 'd':
        if (std::strlen(optarg) > kDevicePathMax) usage_stop("spi port name too long");
        device = optarg;
        break;
      default:
        usage_stop("unknown command line switch");
    }
  }
  if (!device) usage_stop("no spi port specified");
  link.device = device;

  // One align and one retry. A status that is still negative prints "Status -1" and exits 1.
  int status = loader_status_query(link, speed);
  if (status < 0) {
    loader_align(link, speed);
    status = loader_status_query(link, speed);
  }
  std::printf("Status %d\n", status);
  return status < 0 ? 1 : 0;
}
