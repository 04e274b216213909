// The board's network, made by the supervisor inside the board's network
// namespace over route netlink: loopback up, eth0 and eth1 a veth pair (no
// link to the outside), addresses and a default route from the description.
// Asking the kernel directly spares the board a program start per step,
// which on a loaded machine cost more than the rest of the board's start.
#include <arpa/inet.h>
#include <linux/if_addr.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstring>
#include <string>

#include "sandbox.h"

namespace board {
namespace {

// One request: its netlink header, the family's header, then attributes,
// each padded to the netlink alignment.
struct Request {
  std::string bytes;
};

void put_bytes(Request& r, const void* data, std::size_t size) {
  r.bytes.append(static_cast<const char*>(data), size);
  r.bytes.resize(NLMSG_ALIGN(r.bytes.size()), '\0');
}

Request request(std::uint16_t type, std::uint16_t flags, const void* header, std::size_t size) {
  Request r;
  nlmsghdr h{};
  h.nlmsg_type = type;
  h.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
  put_bytes(r, &h, sizeof h);
  put_bytes(r, header, size);
  return r;
}

// A nested attribute: opened, filled, then closed with its length.
std::size_t open_attr(Request& r, std::uint16_t type) {
  std::size_t at = r.bytes.size();
  rtattr a{};
  a.rta_type = type;
  put_bytes(r, &a, sizeof a);
  return at;
}

void close_attr(Request& r, std::size_t at) {
  rtattr a{};
  std::memcpy(&a, r.bytes.data() + at, sizeof a);
  a.rta_len = static_cast<std::uint16_t>(r.bytes.size() - at);
  std::memcpy(r.bytes.data() + at, &a, sizeof a);
}

void put_attr(Request& r, std::uint16_t type, const void* data, std::size_t size) {
  std::size_t at = open_attr(r, type);
  r.bytes.append(static_cast<const char*>(data), size);
  close_attr(r, at);
  r.bytes.resize(NLMSG_ALIGN(r.bytes.size()), '\0');
}

void put_name(Request& r, std::uint16_t type, const std::string& name) {
  put_attr(r, type, name.c_str(), name.size() + 1);
}

// Sends the request and waits for the kernel's answer: 0, or the errno.
int exchange(int fd, Request& r, std::uint32_t seq) {
  nlmsghdr h{};
  std::memcpy(&h, r.bytes.data(), sizeof h);
  h.nlmsg_len = static_cast<std::uint32_t>(r.bytes.size());
  h.nlmsg_seq = seq;
  std::memcpy(r.bytes.data(), &h, sizeof h);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(fd, r.bytes.data(), r.bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return errno;
  alignas(nlmsghdr) char buf[8192];
  for (;;) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    auto left = static_cast<unsigned int>(n);
    for (auto* m = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
      if (m->nlmsg_seq != seq || m->nlmsg_type != NLMSG_ERROR) continue;
      if (m->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return EPROTO;
      nlmsgerr e{};
      std::memcpy(&e, NLMSG_DATA(m), sizeof e);
      return -e.error;
    }
  }
}

Request link_up(const std::string& dev) {
  ifinfomsg ifi{};
  ifi.ifi_family = AF_UNSPEC;
  ifi.ifi_flags = IFF_UP;
  ifi.ifi_change = IFF_UP;
  Request r = request(RTM_NEWLINK, 0, &ifi, sizeof ifi);
  put_name(r, IFLA_IFNAME, dev);
  return r;
}

Request veth_pair(const std::string& dev, const std::string& peer) {
  ifinfomsg ifi{};
  ifi.ifi_family = AF_UNSPEC;
  Request r = request(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL, &ifi, sizeof ifi);
  put_name(r, IFLA_IFNAME, dev);
  std::size_t info = open_attr(r, IFLA_LINKINFO);
  put_attr(r, IFLA_INFO_KIND, "veth", 4);
  std::size_t data = open_attr(r, IFLA_INFO_DATA);
  std::size_t peer_info = open_attr(r, VETH_INFO_PEER);
  put_bytes(r, &ifi, sizeof ifi);
  put_name(r, IFLA_IFNAME, peer);
  close_attr(r, peer_info);
  close_attr(r, data);
  close_attr(r, info);
  return r;
}

// ADDRESS/PREFIX, IPv4.
bool parse_cidr(const std::string& cidr, in_addr& addr, int& prefix) {
  std::size_t slash = cidr.find('/');
  if (slash == std::string::npos || inet_pton(AF_INET, cidr.substr(0, slash).c_str(), &addr) != 1)
    return false;
  std::string bits = cidr.substr(slash + 1);
  if (bits.empty() || bits.size() > 2 || bits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  prefix = std::stoi(bits);
  return prefix <= 32;
}

Request address(unsigned int index, in_addr addr, int prefix) {
  ifaddrmsg ifa{};
  ifa.ifa_family = AF_INET;
  ifa.ifa_prefixlen = static_cast<std::uint8_t>(prefix);
  ifa.ifa_scope = RT_SCOPE_UNIVERSE;
  ifa.ifa_index = index;
  Request r = request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, &ifa, sizeof ifa);
  put_attr(r, IFA_LOCAL, &addr, sizeof addr);
  put_attr(r, IFA_ADDRESS, &addr, sizeof addr);
  return r;
}

Request default_route(in_addr gateway) {
  rtmsg rt{};
  rt.rtm_family = AF_INET;
  rt.rtm_table = RT_TABLE_MAIN;
  rt.rtm_protocol = RTPROT_BOOT;
  rt.rtm_scope = RT_SCOPE_UNIVERSE;
  rt.rtm_type = RTN_UNICAST;
  Request r = request(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_EXCL, &rt, sizeof rt);
  put_attr(r, RTA_GATEWAY, &gateway, sizeof gateway);
  return r;
}

// The kernel shows a link that has just come up as running until its link
// watch has looked at the carrier, a moment later (longer on a loaded
// machine, whose link watch serves every board). Where the other end is
// described down, the board starts only once the up end shows no carrier,
// as a controller's port without a partner would from the first look.
void wait_for_no_carrier(const char* dev) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, dev, IFNAMSIZ - 1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_RUNNING) != 0 &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  close(fd);
}

}  // namespace

bool set_up_network(const Description& d, std::string& error) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return error = std::string("network set-up failed: netlink: ") + strerror(errno), false;
  std::uint32_t seq = 0;
  auto step = [&](const std::string& what, Request r) {
    int err = exchange(fd, r, ++seq);
    if (err != 0) error = "network set-up failed: " + what + ": " + strerror(err);
    return err == 0;
  };
  bool ok = step("lo up", link_up("lo")) && step("veth pair eth0 eth1", veth_pair("eth0", "eth1"));
  for (std::size_t i = 0; ok && i < d.addresses.size(); ++i) {
    const NetAddress& a = d.addresses[i];
    in_addr addr{};
    int prefix = 0;
    unsigned int index = if_nametoindex(a.dev.c_str());
    if (!parse_cidr(a.cidr, addr, prefix)) {
      error = "network set-up failed: not an IPv4 ADDRESS/PREFIX: " + a.cidr;
      ok = false;
    } else if (index == 0) {
      error = "network set-up failed: " + a.dev + ": " + strerror(errno);
      ok = false;
    } else {
      ok = step("address " + a.cidr + " on " + a.dev, address(index, addr, prefix));
    }
  }
  // A link described as down stays so (the other end then has no carrier).
  for (const char* dev : {"eth0", "eth1"})
    if (ok && std::find(d.links_down.begin(), d.links_down.end(), dev) == d.links_down.end())
      ok = step(std::string(dev) + " up", link_up(dev));
  for (const char* dev : {"eth0", "eth1"})
    if (ok && !d.links_down.empty() &&
        std::find(d.links_down.begin(), d.links_down.end(), dev) == d.links_down.end())
      wait_for_no_carrier(dev);
  if (ok && !d.default_route.empty()) {
    in_addr gateway{};
    if (inet_pton(AF_INET, d.default_route.c_str(), &gateway) != 1) {
      error = "network set-up failed: not an IPv4 gateway: " + d.default_route;
      ok = false;
    } else {
      ok = step("default route via " + d.default_route, default_route(gateway));
    }
  }
  close(fd);
  return ok;
}

}  // namespace board
