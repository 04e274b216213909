// The EEPROM image, the interface address and the MAC-address server
// (see mac_config.h).
#include "mac_config.h"

#include <fcntl.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tovrin_settings.h"

namespace {

// The read command: 0x03 and the start address 0, then zeros. Its length
// clocks the answer out: three lead bytes, then the image.
constexpr std::size_t kCommandLen = 260;
constexpr std::size_t kAnswerLen = 3 + kEepromImageSize;
// How long the device may pause between answer bytes.
constexpr int kByteTimeoutMs = 1000;
// The server's connect and receive limits.
constexpr int kServerTimeoutS = 5;
// The interface name as the address requests take it.
constexpr std::size_t kIfnameMax = 6;

void put_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t get_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Reads the whole answer: 0, or the error number (EIO when it stops short:
// the end, or no byte within the pause).
int read_answer(int fd, std::uint8_t* answer) {
  std::size_t got = 0;
  while (got < kAnswerLen) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, kByteTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return errno;
    if (ready == 0) return EIO;
    ssize_t n = read(fd, answer + got, kAnswerLen - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

void name_request(ifreq& ifr, const char* ifname) {
  std::memset(&ifr, 0, sizeof ifr);
  std::strncpy(ifr.ifr_name, ifname, kIfnameMax);  // the rest stays zero: terminated
}

// Exactly n bytes from the socket, or false.
bool receive_all(int fd, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

bool send_all(int fd, const std::uint8_t* buf, std::size_t n) {
  std::size_t sent = 0;
  while (sent < n) {
    ssize_t r = send(fd, buf + sent, n - sent, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    sent += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace

int eeprom_read_image(std::uint8_t* image) {
  // The EEPROM's line is a device, never the tool's terminal.
  int fd = open(kEepromPath, O_RDWR | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    std::printf("Fail: Opening device %s. Error: %d(%s)\n", kEepromPath, e, std::strerror(e));
    return e;
  }
  std::uint8_t command[kCommandLen] = {0x03};
  errno = 0;
  if (write(fd, command, sizeof command) != static_cast<ssize_t>(sizeof command)) {
    int e = errno != 0 ? errno : EIO;
    std::printf("Fail: Writing data. Error: %d(%s)\n", e, std::strerror(e));
    close(fd);
    return e;
  }
  int e = eeprom_read_answer(fd, image);
  close(fd);
  if (e != 0) {
    std::printf("Failure reading read data. Error: %d(%s)\n", e, std::strerror(e));
    return e;
  }
  return 0;
}

int eeprom_read_answer(int fd, std::uint8_t* image) {
  std::uint8_t answer[kAnswerLen] = {};
  int e = read_answer(fd, answer);
  // A partial image would set a wrong address: nothing is copied.
  if (e != 0) return e;
  std::memcpy(image, answer + 3, kEepromImageSize);
  return 0;
}

int mac_oui_check(const std::uint8_t* bytes) {
  const std::uint32_t oui = (std::uint32_t(bytes[0]) << 16) | (std::uint32_t(bytes[1]) << 8) | bytes[2];
  return oui == vendor_oui ? 0 : 1;
}

int mac_get(const char* ifname, std::uint8_t* mac) {
  ifreq ifr;
  name_request(ifr, ifname);
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  int result = ioctl(sock, SIOCGIFHWADDR, &ifr);
  if (sock >= 0) close(sock);
  std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
  return result;
}

int set_mac_address(const char* ifname, const std::uint8_t* mac) {
  ifreq ifr;
  name_request(ifr, ifname);
  ifr.ifr_hwaddr.sa_family = 1;  // Ethernet
  std::memcpy(ifr.ifr_hwaddr.sa_data, mac, 6);
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  int result = ioctl(sock, SIOCSIFHWADDR, &ifr);
  int e = errno;
  if (sock >= 0) close(sock);
  std::printf("\tset_mac_address(%s, %02x:%02x:%02x:%02x:%02x:%02x) = %d %d", ifr.ifr_name, mac[0], mac[1],
              mac[2], mac[3], mac[4], mac[5], sock, result);
  if (result != 0)
    std::printf(" %d %s\n", e, std::strerror(e));
  else
    std::printf("\n");
  return result;
}

int mac_server_query(std::uint8_t* mac) { return mac_server_query_at(mac_server_address, mac); }

int mac_server_query_at(const char* host, std::uint8_t* mac) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  char port[8];
  std::snprintf(port, sizeof port, "%u", unsigned{kMacServerPort});
  if (getaddrinfo(host, port, &hints, &found) != 0 || !found) return 1;

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    freeaddrinfo(found);
    return 1;
  }
  // The server is outside the controller: it must neither hold the tool
  // for long nor make it read more than the reply it asked for.
  timeval limit{kServerTimeoutS, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);  // connect too
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  int status = 1;
  if (connect(fd, found->ai_addr, found->ai_addrlen) == 0) status = mac_server_exchange(fd, mac);
  close(fd);
  freeaddrinfo(found);
  return status;
}

int mac_server_exchange(int fd, std::uint8_t* mac) {
  std::uint8_t request[8];
  put_be32(request, 0);
  put_be32(request + 4, 1);
  std::uint8_t header[8];
  std::uint8_t address[6];
  if (send_all(fd, request, sizeof request) && receive_all(fd, header, sizeof header) && get_be32(header) == 6 &&
      get_be32(header + 4) == 0x81 && receive_all(fd, address, sizeof address)) {
    std::memcpy(mac, address, sizeof address);
    return 0;
  }
  return 1;
}
