#include "om/nethelp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* route_table_path = "/proc/net/route";
constexpr const char* intf_path = "/r0/intf";
constexpr std::size_t dotted_quad_size = 16;  // the callers' smallest buffer
constexpr int cfg_line_size = 2044;

// Four bytes in the order they lie in memory: a network-order address gives
// its octets first to last.
void print_dotted_quad(char* text, const void* four_bytes) {
  std::array<unsigned char, 4> b{};
  std::memcpy(b.data(), four_bytes, b.size());
  snprintf(text, dotted_quad_size, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

// The address bytes of an Internet socket address.
const void* inet_address_of(const sockaddr& sa) {
  return reinterpret_cast<const char*>(&sa) + offsetof(sockaddr_in, sin_addr);
}

void copy_text(char* text, const char* value) { snprintf(text, dotted_quad_size, "%s", value); }

// An interface request on an Internet datagram socket; false when it fails.
bool interface_request(int sock, const char* name, unsigned long request, ifreq* req) {
  std::memset(req, 0, sizeof *req);
  std::strncpy(req->ifr_name, name, IFNAMSIZ - 1);
  return ioctl(sock, request, req) == 0;
}

void copy_field(std::array<char, 27>& field, const char* value) {
  field.fill('\0');
  std::strncpy(field.data(), value, 25);
}

void set_fields(IntfAddrs& fields, const char* address, const char* netmask, const char* gateway) {
  copy_field(fields.address, address);
  copy_field(fields.netmask, netmask);
  copy_field(fields.gateway, gateway);
}

void print_stanza_head(FILE* out, const char* name) {
  fprintf(out, "auto %s\n", name);
  fprintf(out, "iface %s inet static\n", name);
}

void print_line(FILE* out, const char* keyword, const char* value) {
  fprintf(out, "  %s    %s\n", keyword, value != nullptr ? value : "");
}

bool same(const char* name, const char* want) { return name != nullptr && std::strcmp(name, want) == 0; }

// Where a key's line is in a key-value file.
struct LineSearch {
  bool found = false;
  long offset = 0;  // of the found line
  long length = 0;  // its bytes in the file, a zero byte and what follows it included
  std::array<char, cfg_line_size> line{};
};

// Line by line from the start; a last line without a line break ends the
// search unread. A read error ends it like the end of the file. The file's
// own position measures each line: a zero byte inside a line ends its text
// for strstr and strlen, not its length in the file.
LineSearch find_line(FILE* f, const char* key) {
  LineSearch s;
  bool got = fgets(s.line.data(), cfg_line_size, f) != nullptr;
  while (got && !feof(f)) {
    const long end = ftell(f);
    if (end < s.offset) break;
    s.length = end - s.offset;
    if (std::strstr(s.line.data(), key) != nullptr) {
      s.found = true;
      return s;
    }
    s.offset = end;
    got = fgets(s.line.data(), cfg_line_size, f) != nullptr;
  }
  return s;
}

FILE* open_existing(const char* path, const char* mode) {
  struct stat st {};
  if (stat(path, &st) != 0) return nullptr;
  return fopen(path, mode);
}

// Closes a file that was written: 0, or -1 when a write or the close failed
// (a full file system would otherwise lose the line without a word).
int close_written(FILE* f) {
  bool failed = ferror(f) != 0;
  if (fclose(f) != 0) failed = true;
  return failed ? -1 : 0;
}

}  // namespace

int if_link_up(const char* name) {
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) return -1;
  ifreq req{};
  bool ok = interface_request(sock, name, SIOCGIFFLAGS, &req);
  close(sock);
  if (!ok) return -1;
  const short want = IFF_UP | IFF_RUNNING;
  return (req.ifr_flags & want) == want ? 1 : 0;
}

bool net_parse_address(std::string_view text, std::uint32_t* network_order) {
  std::array<unsigned char, 4> octets{};
  std::size_t at = 0;
  for (std::size_t part = 0; part < octets.size(); ++part) {
    if (part > 0) {
      if (at >= text.size() || text[at] != '.') return false;
      ++at;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (++digits > 3) return false;
      value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    }
    if (digits == 0 || value > 255) return false;
    octets[part] = static_cast<unsigned char>(value);
  }
  if (at != text.size()) return false;
  // The octets first to last in memory: network order on either byte order.
  std::memcpy(network_order, octets.data(), octets.size());
  return true;
}

void net_format_address(std::uint32_t network_order, std::span<char, 16> out) {
  print_dotted_quad(out.data(), &network_order);
}

void route_default_gateway(FILE* table, char* gateway) {
  copy_text(gateway, net_default_gateway);
  if (table == nullptr) return;
  int c;
  do c = getc(table);
  while (c != EOF && c != '\n');
  if (c == EOF) return;  // no header line

  std::array<char, 64> iface{};
  unsigned long destination = 0, gw = 0, mask = 0;
  unsigned flags = 0;
  int refcnt = 0, use = 0, metric = 0, mtu = 0, window = 0, irtt = 0;
  while (fscanf(table, "%63s%lx%lx%X%d%d%d%lx%d%d%d\n", iface.data(), &destination, &gw, &flags,
                &refcnt, &use, &metric, &mask, &mtu, &window, &irtt) == 11) {
    if (gw == 0) continue;
    // The kernel prints the network-order word as this processor reads it, so
    // its bytes in memory are the octets in order on either byte order.
    std::uint32_t word = static_cast<std::uint32_t>(gw);
    print_dotted_quad(gateway, &word);
    return;
  }
}

int if_get_addr(const char* name, char* address, char* netmask, char* gateway) {
  FILE* table = fopen(route_table_path, "r");
  route_default_gateway(table, gateway);
  if (table != nullptr) fclose(table);

  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) return -1;
  ifreq req{};
  if (!interface_request(sock, name, SIOCGIFADDR, &req)) {
    close(sock);
    return -1;
  }
  print_dotted_quad(address, inet_address_of(req.ifr_addr));
  if (!interface_request(sock, name, SIOCGIFNETMASK, &req)) {
    close(sock);
    return -1;
  }
  print_dotted_quad(netmask, inet_address_of(req.ifr_netmask));
  close(sock);
  return 0;
}

void intf_format(FILE* out, const char* name, const char* address, const char* netmask,
                 const char* gateway, const IntfAddrs* eth0, const IntfAddrs* eth1) {
  IntfAddrs fields{};
  if (eth0 != nullptr)
    fields = *eth0;
  else
    set_fields(fields, net_default_address, net_default_netmask, net_default_gateway);
  const bool for_eth0 = same(name, if_eth0);
  const bool for_eth1 = same(name, if_eth1);
  if (for_eth0) {
    if (address != nullptr) copy_field(fields.address, address);
    if (netmask != nullptr) copy_field(fields.netmask, netmask);
    if (gateway != nullptr) copy_field(fields.gateway, gateway);
  }

  fputs("auto lo\n", out);
  fputs("iface lo inet loopback\n", out);
  print_stanza_head(out, if_eth0);
  print_line(out, "address", fields.address.data());
  print_line(out, "netmask", fields.netmask.data());
  print_line(out, "gateway", fields.gateway.data());
  if (for_eth0 && eth1 != nullptr) {
    print_stanza_head(out, if_eth1);
    print_line(out, "address", eth1->address.data());
    print_line(out, "netmask", eth1->netmask.data());
    print_line(out, "gateway", eth1->gateway.data());
  }
  if (for_eth1) {
    print_stanza_head(out, if_eth1);
    print_line(out, "address", address);
    print_line(out, "netmask", netmask);
  }
  fwrite(intf_closing_line.data(), 1, intf_closing_line.size(), out);
}

int intf_write(const char* name, const char* address, const char* netmask, const char* gateway) {
  IntfAddrs eth0{};
  const bool eth0_known =
      if_get_addr(if_eth0, eth0.address.data(), eth0.netmask.data(), eth0.gateway.data()) == 0;
  IntfAddrs eth1{};
  const bool eth1_known =
      same(name, if_eth0) &&
      if_get_addr(if_eth1, eth1.address.data(), eth1.netmask.data(), eth1.gateway.data()) == 0;

  FILE* out = fopen(intf_path, "w");
  if (out == nullptr) return -1;
  intf_format(out, name, address, netmask, gateway, eth0_known ? &eth0 : nullptr,
              eth1_known ? &eth1 : nullptr);
  // A full file system shows here; the caller must not install a cut file.
  bool failed = ferror(out) != 0;
  if (fclose(out) != 0) failed = true;
  return failed ? -1 : 0;
}

int cfg_get_line(const char* path, const char* key, char* line) {
  FILE* f = open_existing(path, "r");
  if (f == nullptr) return -1;
  LineSearch s = find_line(f, key);
  fclose(f);
  if (!s.found) return 1;
  std::memset(line, 0, 32);
  std::memcpy(line, s.line.data(), std::min<std::size_t>(std::strlen(s.line.data()), 30));
  return 0;
}

int cfg_set(const char* path, const char* key, const char* value) {
  FILE* f = open_existing(path, "r+");
  if (f == nullptr) return -1;
  LineSearch s = find_line(f, key);
  if (s.found) {
    // Blanks and an empty line: the file keeps its length and the line its place.
    const long length = s.length;
    fseek(f, s.offset, SEEK_SET);
    for (long k = 0; k < length; ++k) fputc(k >= length - 2 ? '\n' : ' ', f);
  }
  // A last line without a line break gets one, so the new line stays a line of its own.
  if (fseek(f, -1, SEEK_END) == 0 && fgetc(f) != '\n') {
    fseek(f, 0, SEEK_END);
    fputc('\n', f);
  }
  fseek(f, 0, SEEK_END);
  fprintf(f, "%s %s\n", value, key);
  return close_written(f);
}

int cfg_replace_line(const char* path, const char* key, const char* text) {
  FILE* f = open_existing(path, "r+");
  if (f == nullptr) return -1;
  LineSearch s = find_line(f, key);
  if (!s.found) {
    fclose(f);
    return 1;
  }
  const auto length = static_cast<std::size_t>(s.length);
  const std::size_t text_length = std::strlen(text);
  fseek(f, s.offset, SEEK_SET);
  for (std::size_t k = 0; k < length; ++k)
    fputc(k + 1 == length || k >= text_length ? '\n' : text[k], f);
  return close_written(f);
}

void hex_dump(const void* buffer, std::int32_t length) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  std::int32_t o = 0;
  for (; length - o >= 16; o += 16) {
    const unsigned char* r = p + o;
    printf("%04x: %02X%02X%02X%02X %02X%02X%02X%02X %02X%02X%02X%02X %02X%02X%02X%02X | ",
           static_cast<unsigned>(o), r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9],
           r[10], r[11], r[12], r[13], r[14], r[15]);
    for (int k = 0; k < 16; ++k) putchar(r[k] >= 32 && r[k] <= 126 ? r[k] : '.');
    putchar('\n');
  }
  if (o < length) {
    printf("%04x: ", static_cast<unsigned>(o));
    for (; length - o >= 4; o += 4) printf("%02X%02X%02X%02X ", p[o], p[o + 1], p[o + 2], p[o + 3]);
    for (; o < length; ++o) printf("%02X", p[o]);
    putchar('\n');
  }
  putchar('\n');
}
