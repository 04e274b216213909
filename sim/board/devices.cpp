// The device emulators and their registries: emulators on a serial line
// (kDevices), behind an SPI node (kSpiDevices), and the driver requests an
// emulator answers for its node. A new emulator is a pure model in
// sim/<device>/, one instance here, a row in the registry it needs, and its
// requests in kDeviceRequests.
#include <cerrno>

#include "board_protocol.h"
#include "fio_module.h"
#include "supervisor.h"

namespace board {
namespace {

// ---- the field-I/O module -------------------------------------------------------
// On /dev/sp5s as the device "fio" and behind the spidev node
// /dev/manufacturer. One board, one module.

fiosim::Module fio_module;

void fio_on_bytes(Supervisor&, Port&, std::string_view bytes, std::string& reply) {
  for (const std::string& frame : fiosim::module_serial_feed(fio_module, bytes)) reply += frame;
}

std::vector<std::uint8_t> fio_spi_transfer(Supervisor&, std::span<const std::uint8_t> tx,
                                           const devreq::SpiSetup& setup) {
  fio_module.spi = {setup.mode, setup.bits_per_word, setup.max_speed_hz};
  return fiosim::module_spi_transfer(fio_module, tx);
}

// "fio LINE": a description line at run time; the module starts afresh and
// owns /dev/sp5s (plugs and peers make way, cables stay).
void req_fio(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "fio", rest, updated)) return;
  std::string error;
  int i = find_port(s, "sp5s");  // a board may have none
  if (i >= 0) {
    std::vector<PortAttach> list{PortAttach{Attach::device, "fio"}};
    for (const Attachment& a : s.ports[static_cast<std::size_t>(i)].attached)
      if (a.kind == Attach::cable || (a.kind == Attach::device && a.arg != "fio"))
        list.push_back(PortAttach{a.kind, a.arg});
    if (!set_attachments(s, i, list, error)) return reply(c, "err " + error);
  }
  fiosim::module_init(fio_module, updated.fio);
  s.opt.desc = updated;
  reply(c, "ok");
}

void req_fio_log(Supervisor&, Client& c, std::string_view) { reply_lines(c, fio_module.log); }

// fio-inputs ADDR CONTENT: the input bytes the field presents to a module.
void req_fio_inputs(Supervisor&, Client& c, std::string_view rest) {
  long n = 0;
  std::string text, error;
  if (!boardproto::parse_number(boardproto::next_word(rest), 0, 255, n) || !parse_content(rest, text, error))
    return reply(c, "err usage: fio-inputs ADDR CONTENT");
  fiosim::module_set_inputs(fio_module, static_cast<std::uint8_t>(n),
                            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  reply(c, "ok");
}

// fio-filtered ADDR CONTENT: the filtered inputs a module reports from now on.
void req_fio_filtered(Supervisor&, Client& c, std::string_view rest) {
  long n = 0;
  std::string text, error;
  if (!boardproto::parse_number(boardproto::next_word(rest), 0, 255, n) || !parse_content(rest, text, error))
    return reply(c, "err usage: fio-filtered ADDR CONTENT");
  fiosim::module_set_filtered(fio_module, static_cast<std::uint8_t>(n),
                              {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  reply(c, "ok");
}

// fio-transitions ADDR HEX: transition entries (3 bytes each) a module queues.
void req_fio_transitions(Supervisor&, Client& c, std::string_view rest) {
  long n = 0;
  std::string text, error;
  if (!boardproto::parse_number(boardproto::next_word(rest), 0, 255, n) ||
      !parse_content("hex:" + std::string(boardproto::next_word(rest)), text, error) || text.empty() ||
      text.size() % 3 != 0 || !rest.empty())
    return reply(c, "err usage: fio-transitions ADDR HEX (3 bytes per entry)");
  fiosim::module_add_transitions(fio_module, static_cast<std::uint8_t>(n),
                                 {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  reply(c, "ok");
}

// fio-status ADDR FLAGS RX TX: a module's status flags and SCC error counts.
void req_fio_status(Supervisor&, Client& c, std::string_view rest) {
  long v[4] = {};
  for (long& x : v)
    if (!boardproto::parse_number(boardproto::next_word(rest), 0, 255, x))
      return reply(c, "err usage: fio-status ADDR FLAGS RX TX");
  if (!rest.empty()) return reply(c, "err usage: fio-status ADDR FLAGS RX TX");
  fiosim::module_set_status(fio_module, static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                            static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3]));
  reply(c, "ok");
}

// ---- registries -----------------------------------------------------------------

constexpr DeviceEmulator kDevices[] = {
    {"fio", fio_on_bytes, nullptr},
};

// A device behind an SPI node: one full-duplex transfer in, the bytes it
// clocks back out. The node's spidev settings come with it: a device answers
// only in the mode and word size it works in.
struct SpiDevice {
  std::string_view node;  // "/dev/manufacturer"
  std::vector<std::uint8_t> (*transfer)(Supervisor& s, std::span<const std::uint8_t> tx,
                                        const devreq::SpiSetup& setup);
};

constexpr SpiDevice kSpiDevices[] = {
    {"/dev/manufacturer", fio_spi_transfer},
};

constexpr ControlRequest kDeviceRequests[] = {
    {"fio", req_fio},
    {"fio-log", req_fio_log},
    {"fio-inputs", req_fio_inputs},
    {"fio-filtered", req_fio_filtered},
    {"fio-transitions", req_fio_transitions},
    {"fio-status", req_fio_status},
};

}  // namespace

const DeviceEmulator* find_device(std::string_view name) {
  for (auto& d : kDevices)
    if (!d.name.empty() && d.name == name) return &d;
  return nullptr;
}

void devices_init(Supervisor& s) {
  fiosim::module_init(fio_module, s.opt.desc.fio);
  clock_init(s);
}

std::vector<std::uint8_t> devices_spi_transfer(Supervisor& s, const std::string& node,
                                               std::span<const std::uint8_t> tx,
                                               const devreq::SpiSetup& setup) {
  for (auto& d : kSpiDevices)
    if (d.node == node) return d.transfer(s, tx, setup);
  // Nothing fitted on the node: the input line idles low.
  return std::vector<std::uint8_t>(tx.size(), 0);
}

bool devices_request(Supervisor& s, const std::string& node, const devreq::Request& q, devreq::Reply& r) {
  // The clock devices answer for their nodes; devreq decodes the rest.
  return clock_request(s, node, q, r);
}

std::span<const ControlRequest> device_requests() { return kDeviceRequests; }

}  // namespace board
