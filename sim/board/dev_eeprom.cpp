// The answering EEPROM ("eeprom spi CONTENT"): /dev/eeprom becomes a raw pty
// (cfmakeraw: no signal characters, no echo, no translation, so a read
// command's 0x03 reaches the device as it is) with the model of sim/eeprom
// behind it, answering every write. As on any line, what a program leaves
// unread of an answer stays there for the next reader.
#include "eeprom.h"
#include "supervisor.h"

namespace board {
namespace {

eepromsim::Model eeprom_model;

void req_eeprom(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "eeprom", rest, updated)) return;
  // The node's kind is fixed when the board is built.
  if (updated.eeprom.spi && find_port(s, "eeprom") < 0)
    return reply(c, "err /dev/eeprom is a file on this board; describe it with eeprom spi");
  s.opt.desc = updated;
  eepromsim::eeprom_init(eeprom_model, updated.eeprom);
  reply(c, "ok");
}

void req_eeprom_log(Supervisor&, Client& c, std::string_view) { reply_lines(c, eeprom_model.log); }

constexpr ControlRequest kEepromRequests[] = {
    {"eeprom", req_eeprom},
    {"eeprom-log", req_eeprom_log},
};

}  // namespace

void eeprom_on_bytes(Supervisor&, Port&, std::string_view bytes, std::string& reply) {
  reply += eepromsim::eeprom_feed(eeprom_model, bytes);
}

bool eeprom_start(Supervisor& s, std::string& error) {
  eepromsim::eeprom_init(eeprom_model, s.opt.desc.eeprom);
  if (!s.opt.desc.eeprom.spi) return true;
  if (!create_port(s, "eeprom", Role::serial, error)) return false;
  return set_attachments(s, find_port(s, "eeprom"), {PortAttach{Attach::device, "eeprom"}}, error);
}

std::span<const ControlRequest> eeprom_requests() { return kEepromRequests; }

}  // namespace board
