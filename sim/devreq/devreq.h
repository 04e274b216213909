// Board side of the driver requests that a pty or a plain file cannot carry.
//
// The preload library (preload.cpp) runs inside every program on the board.
// For the requests it knows it asks the board over a Unix stream socket
// whether the descriptor's node is emulated; the board answers through
// `handle` and the hooks below, or tells the preload to pass the request
// through to the real ioctl. The wire format lives in devreq_wire.h: request
// codes are the controller's numbering and every argument record travels as
// big-endian fields, whichever architecture the program was built for.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace devreq {

// One request as the program issued it, translated by the preload.
struct Request {
  int32_t pid = 0;            // the calling process, as it sees itself
  // The descriptor's path as /proc/self/fd shows it inside the board: links
  // resolved, so a port node that is a symlink to a pty slave arrives as
  // "/dev/pts/N"; use rdev to tell such nodes apart.
  std::string path;
  uint64_t rdev = 0;          // st_rdev (C library dev_t encoding; 0 for regular files)
  uint32_t request = 0;       // wire code (devreq_wire.h: the controller's request numbers)
  std::vector<uint8_t> in;    // argument in wire form (devreq_wire.h)
};

struct Reply {
  bool passthrough = false;   // not an emulated node: the preload issues the real ioctl
  int32_t result = 0;         // the ioctl's return value
  int32_t err = 0;            // errno (this machine's numbering) when result is -1
  std::vector<uint8_t> out;   // out-argument in wire form
  uint32_t hold_ms = 0;       // the server sends the reply this much later
};

// Settings of an emulated spidev node, kept per node as the kernel keeps them
// per device (shared by every open descriptor).
struct SpiSetup {
  uint8_t mode = 0;
  uint8_t bits_per_word = 8;
  uint32_t max_speed_hz = 500000;
};

struct Hooks {
  // "" = not an emulated node: passthrough.
  std::function<std::string(const std::string& path, uint64_t rdev)> node_for;
  // TIOCM_* bits the program sees (generic Linux values: DTR 0x002, RTS 0x004,
  // CTS 0x020, CAR 0x040, DSR 0x100).
  std::function<uint32_t(const std::string& node)> get_modem;
  // The lines the program drives after a TIOCMSET/BIS/BIC: only DTR and RTS,
  // the whole new set (not a change mask).
  std::function<void(const std::string& node, uint32_t bits)> set_modem;
  // One full-duplex transfer; returns rx of the same length as tx.
  std::function<std::vector<uint8_t>(const std::string& node, std::span<const uint8_t> tx,
                                     uint32_t speed_hz)>
      spi_transfer;
  // A request that a device emulator answers for its node (a clock's read,
  // a driver request that fails on purpose): true with the reply filled in;
  // false leaves the request to the decoding below. Tried first.
  std::function<bool(const std::string& node, const Request& q, Reply& r)> device_request;
  // Request log of the requests that change something: "modem NODE set|bis|bic
  // 0xBBB" (the driven lines after it), "ioctl NODE 0x40047300 01 0a 00 00",
  // "spi NODE mode 2", "spi NODE bits 8", "spi NODE speed 250000",
  // "ioctl /dev/datakey 6 0". Reads and transfers are not logged (the field-I/O
  // workers poll and transfer constantly; spi_transfer sees every transfer).
  std::function<void(const std::string& line)> log;
  // Milliseconds by which to hold back the reply to a modem-line request on
  // the node (a line that hangs in the driver); 0 answers at once.
  std::function<uint32_t(const std::string& node)> modem_hold;

  // State that `handle` keeps: spidev settings by node.
  std::map<std::string, SpiSetup> spi;
};

// Decodes the request by code and node and serves it through the hooks. A hook
// that is not set makes its requests fail as a driver without them does
// (-1, ENOTTY).
Reply handle(const Request&, Hooks&);

// The request server: one listening socket and its connections (one per
// process of the program; the preload reconnects after a fork).
struct Connection {
  int fd = -1;
  std::vector<uint8_t> pending;  // bytes of a frame not yet complete (or not yet served)
  // A reply held back until `due`; the connection's later frames wait behind it.
  std::vector<uint8_t> held;
  std::chrono::steady_clock::time_point due;
};

struct Server {
  int listen_fd = -1;
  std::string path;
  std::vector<Connection> clients;
  uint64_t accepted = 0;         // connections accepted so far
};

// Binds and listens on socket_path (a stale socket there is replaced).
bool server_open(Server&, const std::string& socket_path);
// Appends the fds to poll (POLLIN on each).
void server_poll_fds(const Server&, std::vector<pollfd>&);
// Serves one fd that poll reported ready: accepts, or reads and answers the
// complete requests; closes a connection that hung up or broke the protocol.
// Safe to call for every ready entry of one poll batch, in order.
void server_handle(Server&, const pollfd&, Hooks&);
// Milliseconds until the next held reply is due (0: one is due now), or -1
// when none is held: the poll loop's time-out.
int server_timeout_ms(const Server&);
// Sends the held replies that are due and serves the frames queued behind them.
void server_release(Server&, Hooks&);
// Closes every connection and the socket and removes its path.
void server_close(Server&);

}  // namespace devreq
