// Issues driver requests the way the suite's programs do, for the preload
// library's end-to-end test. Usage: devreq_probe PTY_SLAVE SPI_FILE
// Prints one line per step: name, result, errno, then the values read.
#include <errno.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int spi_xfer(int fd, const uint8_t* tx, uint8_t* rx, uint32_t len, uint32_t speed) {
  spi_ioc_transfer t;
  memset(&t, 0, sizeof t);
  t.tx_buf = uintptr_t(tx);
  t.rx_buf = uintptr_t(rx);
  t.len = len;
  t.speed_hz = speed;
  t.bits_per_word = 8;
  return ioctl(fd, SPI_IOC_MESSAGE(1), &t);
}

// Many transfers with a pattern of this process's own; the board answers
// every byte inverted. Returns the number of wrong replies.
int spi_burst(int fd, uint8_t seed) {
  int bad = 0;
  for (int i = 0; i < 200; ++i) {
    uint8_t tx[64], rx[64];
    for (unsigned k = 0; k < sizeof tx; ++k) tx[k] = uint8_t(seed + i + k);
    memset(rx, 0, sizeof rx);
    if (spi_xfer(fd, tx, rx, sizeof tx, 0) != int(sizeof tx)) {
      ++bad;
      continue;
    }
    for (unsigned k = 0; k < sizeof tx; ++k)
      if (rx[k] != uint8_t(~tx[k])) {
        ++bad;
        break;
      }
  }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: devreq_probe PTY_SLAVE SPI_FILE\n");
    return 2;
  }
  int pty = open(argv[1], O_RDWR | O_NOCTTY);
  int spi = open(argv[2], O_RDWR);
  if (pty < 0 || spi < 0) {
    perror("open");
    return 2;
  }

  // Modem lines on the emulated port; a successful request leaves errno alone.
  int bits = 0;
  errno = EDOM;
  int r = ioctl(pty, TIOCMGET, &bits);
  printf("tiocmget %d %d 0x%03x\n", r, errno, bits);
  int rts = TIOCM_RTS;
  r = ioctl(pty, TIOCMBIS, &rts);
  printf("tiocmbis %d %d\n", r, r < 0 ? errno : 0);
  bits = 0;
  r = ioctl(pty, TIOCMGET, &bits);
  printf("tiocmget %d %d 0x%03x\n", r, r < 0 ? errno : 0, bits);

  // The synchronous driver's mode block.
  const uint8_t block[4] = {1, 10, 0, 0};
  r = ioctl(pty, 0x40047300, block);
  printf("syncmode %d %d\n", r, r < 0 ? errno : 0);

  // spidev set-up and one transfer.
  uint8_t mode = 2;
  r = ioctl(spi, SPI_IOC_WR_MODE, &mode);
  printf("spi_wr_mode %d %d\n", r, r < 0 ? errno : 0);
  uint32_t speed = 250000;
  r = ioctl(spi, SPI_IOC_WR_MAX_SPEED_HZ, &speed);
  printf("spi_wr_speed %d %d\n", r, r < 0 ? errno : 0);
  mode = 0;
  r = ioctl(spi, SPI_IOC_RD_MODE, &mode);
  printf("spi_rd_mode %d %d %u\n", r, r < 0 ? errno : 0, unsigned(mode));
  speed = 0;
  r = ioctl(spi, SPI_IOC_RD_MAX_SPEED_HZ, &speed);
  printf("spi_rd_speed %d %d %u\n", r, r < 0 ? errno : 0, unsigned(speed));
  uint8_t tx[5] = {0x3c, 0xc3, 0x00, 0x01, 0xfe};
  uint8_t rx[5] = {0};
  r = spi_xfer(spi, tx, rx, sizeof tx, 0);
  printf("spi_msg %d %d %02x%02x%02x%02x%02x\n", r, r < 0 ? errno : 0, rx[0], rx[1], rx[2], rx[3],
         rx[4]);

  // Request 6 belongs to the datakey alone: on this file it is the real one's.
  r = ioctl(spi, 6, 0);
  printf("req6 %d %d\n", r, r < 0 ? errno : 0);

  // Descriptors the board does not emulate: the real driver answers.
  int p[2];
  if (pipe(p) != 0 || write(p[1], "abc", 3) != 3) return 2;
  int n = -1;
  r = ioctl(p[0], FIONREAD, &n);
  printf("fionread %d %d %d\n", r, r < 0 ? errno : 0, n);
  r = ioctl(p[0], TIOCMGET, &bits);
  printf("pipe_tiocmget %d %d\n", r, r < 0 ? errno : 0);

  // Parent and child talk to the board at the same time.
  fflush(stdout);
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    int bad = spi_burst(spi, 0x40);
    printf("child_bad %d\n", bad);
    fflush(stdout);
    _exit(0);
  }
  int bad = spi_burst(spi, 0x80);
  int status = 0;
  waitpid(child, &status, 0);
  printf("parent_bad %d\n", bad);
  printf("child_exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
