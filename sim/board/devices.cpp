// The device emulators and their registries: emulators on a serial line
// (kDevices), behind an SPI node (kSpiDevices), and the driver requests an
// emulator answers for its node. A new emulator is a pure model in
// sim/<device>/, one instance here, a row in the registry it needs, and its
// requests in kDeviceRequests.
#include <cerrno>

#include "board_protocol.h"
#include "devreq_wire.h"
#include "fio_module.h"
#include "loader.h"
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
        list.push_back(PortAttach{a.kind, a.arg, a.rts});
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

// fio-transitions ADDR HEX...: transition entries (3 bytes each) a module queues.
void req_fio_transitions(Supervisor&, Client& c, std::string_view rest) {
  long n = 0;
  std::string text, error;
  // The hexadecimal digits may come in groups separated by blanks.
  const bool addr_ok = boardproto::parse_number(boardproto::next_word(rest), 0, 255, n);
  std::string hex = "hex:";
  for (std::string_view w : boardproto::split_words(rest)) hex += w;
  if (!addr_ok || !parse_content(hex, text, error) || text.empty() || text.size() % 3 != 0)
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

// ---- SPI boot loaders -------------------------------------------------------------
// Behind /dev/manufacturer or /dev/reserved ("loader NODE"), in place of
// anything else on that node. The loader answers the one-transfer message
// itself: it logs each transfer's delay and may fail one with EIO.

std::map<std::string, loadersim::Model> loaders;  // by node: "manufacturer"

loadersim::Model* loader_on(const std::string& node) {
  auto it = loaders.find(node_name(node));
  return it == loaders.end() ? nullptr : &it->second;
}

bool loader_message(Supervisor& s, loadersim::Model& m, const std::string& node, const devreq::Request& q,
                    devreq::Reply& r) {
  namespace wire = devreq::wire;
  r = devreq::Reply{};
  const std::uint8_t* p = q.in.data();
  const std::uint32_t len = q.in.size() >= wire::kSpiHeaderLen ? wire::get_u32(p + 8) : 0;
  if (q.in.size() < wire::kSpiHeaderLen || len > wire::kMaxSpiLen || q.in.size() != wire::kSpiHeaderLen + len) {
    r.result = -1;
    r.err = len > wire::kMaxSpiLen ? EMSGSIZE : EINVAL;
    return true;
  }
  std::uint32_t speed = wire::get_u32(p);
  if (speed == 0) speed = s.hooks.spi[node].max_speed_hz;
  loadersim::Answer a = loadersim::loader_transfer(m, {p + wire::kSpiHeaderLen, len}, speed, wire::get_u16(p + 6));
  if (a.failed) {
    r.result = -1;
    r.err = EIO;
    return true;
  }
  r.result = static_cast<std::int32_t>(len);
  r.out = std::move(a.rx);
  return true;
}

// "loader NODE ...": a description line at run time. A new loader starts
// erased; a loader already there keeps its flash and takes the new settings.
void req_loader(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "loader", rest, updated)) return;
  std::erase_if(loaders, [&](const auto& l) { return !updated.loaders.count(l.first); });
  for (const auto& [node, config] : updated.loaders) {
    auto it = loaders.find(node);
    if (it == loaders.end()) loadersim::loader_init(loaders[node], config);
    else loadersim::loader_update(it->second, config);
  }
  s.opt.desc = updated;
  reply(c, "ok");
}

loadersim::Model* loader_arg(Client& c, std::string_view word) {
  loadersim::Model* m = loader_on(std::string(word));
  if (!m) reply(c, "err no loader on " + boardproto::escape(word));
  return m;
}

void req_loader_log(Supervisor&, Client& c, std::string_view rest) {
  if (loadersim::Model* m = loader_arg(c, rest)) reply_lines(c, m->log);
}

// loader-read NODE ADDR LEN: the loader's flash as stored.
void req_loader_read(Supervisor&, Client& c, std::string_view rest) {
  loadersim::Model* m = loader_arg(c, boardproto::next_word(rest));
  if (!m) return;
  long address = 0, length = 0;
  if (!boardproto::parse_number(boardproto::next_word(rest), 0, loadersim::kFlashSize - 1, address) ||
      !boardproto::parse_number(rest, 0, loadersim::kFlashSize, length))
    return reply(c, "err usage: loader-read NODE ADDR LEN");
  auto bytes = loadersim::loader_read(*m, static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(length));
  reply(c, "ok " + boardproto::escape({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
}

// ---- registries -----------------------------------------------------------------

constexpr DeviceEmulator kDevices[] = {
    {"fio", fio_on_bytes, nullptr},
    {"eeprom", eeprom_on_bytes, nullptr},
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
    {"loader", req_loader},
    {"loader-log", req_loader_log},
    {"loader-read", req_loader_read},
};

}  // namespace

const DeviceEmulator* find_device(std::string_view name) {
  for (auto& d : kDevices)
    if (!d.name.empty() && d.name == name) return &d;
  return nullptr;
}

bool devices_init(Supervisor& s, std::string& error) {
  fiosim::module_init(fio_module, s.opt.desc.fio);
  clock_init(s);
  for (const auto& [node, config] : s.opt.desc.loaders) loadersim::loader_init(loaders[node], config);
  return eeprom_start(s, error);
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
  // The clock devices and the boot loaders answer for their nodes; devreq
  // decodes the rest.
  if (clock_request(s, node, q, r)) return true;
  if (sync_mode_request(s, node, q, r)) return true;
  if (q.request == devreq::wire::kSpiMessage1)
    if (loadersim::Model* m = loader_on(node)) return loader_message(s, *m, node, q, r);
  return false;
}

std::span<const ControlRequest> device_requests() { return kDeviceRequests; }

}  // namespace board
