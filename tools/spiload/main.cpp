// spiload: firmware from an S-record file into a boot loader's flash over
// SPI, or verified against it (spiload.h has the usage).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "spiload.h"

namespace {

// At namespace scope, the image's 128 blocks sit in static storage, not on main's stack.
LoaderImage image;

}  // namespace

int main(int argc, char** argv) {
  LoaderLink link;
  link.step_delay_us = kLoadStepDelayUs;
  std::uint32_t speed = kLoadSpeedHz;
  const char* device = nullptr;
  const char* file = "";
  bool verify = false;
  int opt;
  // loader_usage exits, so the first bad switch ends the run.
  while ((opt = getopt(argc, argv, "s:c:d:f:v")) != -1) {
    switch (opt) {
      case 's':
        if (!loader_speed_option(optarg, speed)) loader_usage("speed must be a whole number of Hz");
        break;
      case 'c':
        link.type = loader_type_option(optarg);
        if (link.type == 0) return 1;
        // The SPI loader type divides the step delay by 20.
        if (link.type == kDeviceSpiLoader) link.step_delay_us /= 20;
        break;
      case 'd':
        if (std::strlen(optarg) > kDevicePathMax) loader_usage("spi port name too long");
        device = optarg;
        break;
      case 'f':
        if (std::strlen(optarg) > kFilePathMax) loader_usage("file name too long");
        file = optarg;
        break;
      case 'v':
        verify = true;
        break;
      default:
        loader_usage("unknown command line switch");
    }
  }
  // Opened before the device check. A failed open leaves -1, which power_failing treats as a
  // normal supply.
  const int powerdown_fd = open("/dev/powerdown", O_RDONLY | O_NONBLOCK);
  // Checked only after every switch, so a missing -d wins over a bad or missing file.
  if (!device) loader_usage("no spi port specified");
  link.device = device;

  char reason[300];
  std::FILE* in = std::fopen(file, "r");
  if (!in) {
    std::snprintf(reason, sizeof reason, "Open failed on %s", file);
    loader_usage(reason);
  }
  image_clear(image);
  // The whole file loads before any transfer, so a bad line sends nothing.
  if (!image_load_file(image, in, reason)) loader_usage(reason);
  std::fclose(in);

  const char* what = verify ? "read" : "write";
  // Block 0 waits until the end: its write ends with the vectors command, after which the loader
  // no longer answers polls.
  for (int b = 1; b < kImageBlocks; ++b) {
    if (!image[b].used) continue;
    int r = verify ? loader_verify_block(link, b, image[b], speed)
                   : loader_write_block(link, b, image[b], speed, powerdown_fd);
    // One retry after realignment; a second failure ends the run.
    if (r != 0) {
      std::printf("Align tried\n");
      loader_align(link, speed);
      r = verify ? loader_verify_block(link, b, image[b], speed)
                 : loader_write_block(link, b, image[b], speed, powerdown_fd);
    }
    if (r != 0) {
      std::printf("Block %d %s failed %d\n", b, what, r);
      return 1;
    }
  }
  if (image[0].used) {
    // Block 0 gets no retry.
    int r = verify ? loader_verify_block(link, 0, image[0], speed)
                   : loader_write_block(link, 0, image[0], speed, powerdown_fd);
    if (r != 0) {
      std::printf("Block %d %s failed %d\n", 0, what, r);
      return 1;
    }
  }
  return 0;
}
