/*
 * Simulates a field-I/O module that answers request frames arriving as serial bytes or as SPI
 * transfers, and parses the configuration lines that describe it. Serial bytes collect in
 * serial_pending, serial_frame_len cuts them into frames, unit_at picks the addressed Unit, and
 * answer builds the reply data. SPI transfers are matched against a fixed request length and check
 * byte and are always answered by unit 0. Both links share the exchange counter that faulted
 * consults and append every frame to the log. Input changes, whether from the field or from
 * outputs looped back through the harness, are queued by queue_changes against the seen bytes that
 * module_init sets up.
 */
#include "fio_module.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace fiosim {
namespace {

// A reply code is the request command with bit 7 set, so '<' (0x3C) is answered with 0xBC.
constexpr std::uint8_t REPLY_BIT = 0x80;
// SPI input reads report this many bytes whatever the module type.
constexpr std::size_t SPI_INPUTS = 14;
// Cap on the entries in one '6' reply; the SPI reply is also padded to this many entries.
constexpr std::size_t kTransitionsPerReply = 8;

struct SerialShape {
  std::uint8_t command;
  std::uint8_t fixed_len;   // whole request frame; 0: counted from byte 3, or the whole write
  std::uint8_t entry_size;  // configuration commands: byte 3 counts entries of this size
};

// Request frame lengths on the serial link.
constexpr std::array<SerialShape, 11> serial_shapes{{
    {'<', 3, 0}, {'1', 4, 0}, {'2', 7, 0}, {'4', 3, 0}, {'5', 3, 0}, {'6', 4, 0},
    {':', 4, 0}, {'3', 0, 3}, {'8', 0, 2}, {'9', 0, 7}, {'7', 0, 0},
}};

// Request lengths on SPI, from the command byte up to the check byte.
struct SpiShape {
  std::uint8_t command;
  // Command byte plus data bytes; the check byte comes after these, so a '2' request is 6 bytes in
  // all: the command, 4 timestamp bytes and the check.
  std::uint8_t request_len;
};
// Commands absent here ('3', '8', '9') leave the request length at 0 and get no SPI reply.
constexpr std::array<SpiShape, 8> spi_shapes{{
    {'<', 1}, {'1', 2}, {'2', 5}, {'4', 1}, {'5', 1}, {'6', 2}, {'7', 33}, {':', 2},
}};

// XOR of every byte, starting from 0xFF. Run over a request including its own check byte, it gives
// 0 when that check is right: 0xFF ^ 0x3C = 0xC3, and 0xC3 ^ 0xC3 = 0.
std::uint8_t check_byte(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0xFF;
  for (std::uint8_t b : bytes) sum ^= b;
  return sum;
}

std::string hex_of(std::string_view bytes) {
  return hex_bytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Prefers a unit with a non-zero type and a matching address. Unit 1 at 0x10 is found only when
// second_type is non-zero, so an unconfigured second address yields nullptr.
Unit* unit_at(Module& m, std::uint8_t addr) {
  for (Unit& u : m.units)
    if (u.type != 0 && u.address == addr) return &u;
  // A unit of type 0 still answers when it is the first one (a module that
  // reports type 0 is a module all the same); the second one must be configured.
  if (addr == ADDR_MODULE) return &m.units[0];
  return nullptr;
}

// An empty exchange list puts the fault on every exchange; otherwise only the listed exchange
// numbers get it.
bool faulted(const Module& m, unsigned exchange) {
  if (m.config.fault == Fault::none) return false;
  const auto& list = m.config.fault_exchanges;
  return list.empty() || std::find(list.begin(), list.end(), exchange) != list.end();
}

// Queues every wired input bit that turned since the last look.
void queue_changes(Module& m, Unit& u) {
  // Compares the field-and-harness view, taken before polarity, with seen. Each differing bit is
  // one queued entry.
  const auto now = module_wired_inputs(m, u);
  for (std::size_t byte = 0; byte < now.size(); ++byte) {
    const std::uint8_t turned = now[byte] ^ u.seen[byte];
    for (unsigned bit = 0; bit < 8; ++bit) {
      if ((turned & (1u << bit)) == 0) continue;
      const unsigned state = (now[byte] >> bit) & 1u;
      // First byte: the new state in bit 7 and byte*8+bit below it. Bit 2 of byte 1 turning on
      // gives 0x80 | 10 = 0x8A. The next two bytes are the timestamp's bits 15..8 and 7..0.
      u.transitions.push_back({static_cast<std::uint8_t>(state << 7 | (byte * 8 + bit)),
                               static_cast<std::uint8_t>(u.timestamp >> 8),
                               static_cast<std::uint8_t>(u.timestamp)});
    }
  }
  // Updating seen means a bit that stays changed is not queued again on the next look.
  u.seen = now;
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The reply data (after the reply code) to a request whose data start at
// `data`. False: the command is not answered.
bool answer(Module& m, Unit& u, std::uint8_t command, std::span<const std::uint8_t> data,
            bool spi, std::vector<std::uint8_t>& out) {
  // The number of input bytes a '4' or '5' reply carries: 14 on SPI; on serial, 8 for type 1 and
  // 15 for every other type.
  const std::size_t inputs = spi ? SPI_INPUTS : u.type == 1 ? 8 : 15;
  // Data bytes past the end of the request read as 0 instead of out of range.
  auto byte_at = [&](std::size_t i) -> std::uint8_t { return i < data.size() ? data[i] : 0; };
  switch (command) {
    case '<':
      out.push_back(u.type);
      return true;
    case '1': {
      // Report the flags and counts as they stand, then clear the flags that the
      // reset mask names; a full mask clears the error counts too.
      std::uint8_t mask = byte_at(0);
      // The reply is a snapshot of the flags and counts taken before the mask clears them, then
      // four zero bytes.
      out.insert(out.end(), {u.status, u.scc_rx_errors, u.scc_tx_errors, 0, 0, 0, 0});
      u.status &= static_cast<std::uint8_t>(~mask);
      if (mask == 0xFF) u.scc_rx_errors = u.scc_tx_errors = 0;
      return true;
    }
    case '2':
      // Big-endian: data bytes 0..3 become bits 31..0 of the timestamp.
      u.timestamp = (std::uint32_t{byte_at(0)} << 24) | (std::uint32_t{byte_at(1)} << 16) |
                    (std::uint32_t{byte_at(2)} << 8) | std::uint32_t{byte_at(3)};
      out.push_back(0);
      return true;
    case '7':
      // Zeroing first stops a shorter '7' from keeping stale bytes. queue_changes follows because
      // the harness loops outputs back onto inputs.
      u.outputs.fill(0);
      std::copy_n(data.begin(), std::min(data.size(), u.outputs.size()), u.outputs.begin());
      queue_changes(m, u);
      out.push_back(0);
      return true;
    case ':':
      u.watchdog = byte_at(0);
      // The value is stored even when it is out of range; only the reply byte tells the two cases
      // apart.
      out.push_back(u.watchdog >= m.config.watchdog_low && u.watchdog <= m.config.watchdog_high ? 1 : 0);
      return true;
    case '4':
    case '5': {
      // '5' reports the filtered bytes once module_set_filtered has run, and otherwise the same
      // bytes as '4'.
      auto in = module_input_bytes(m, u, spi);
      if (command == '5' && u.filtered_set) in = u.filtered;
      // The 16-byte array always covers the 8, 14 or 15 bytes taken here.
      out.insert(out.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(inputs));
      put_be32(out, u.timestamp);
      return true;
    }
    case '6': {
      // The oldest entries first; those reported leave the queue.
      const std::size_t count = std::min<std::size_t>(u.transitions.size(), kTransitionsPerReply);
      // The requested n is echoed back; it does not limit count, which comes only from the queue
      // size and the cap.
      out.push_back(byte_at(0));
      out.push_back(static_cast<std::uint8_t>(count));
      for (std::size_t i = 0; i < count; ++i) {
        out.insert(out.end(), u.transitions.front().begin(), u.transitions.front().end());
        u.transitions.pop_front();
      }
      // SPI pads to a fixed size: code 1 + n and count 2 + 8 entries × 3 + 2 zeros = 29 bytes, to
      // which the check byte is added later.
      if (spi) out.resize(1 + 2 + 3 * kTransitionsPerReply + 2, 0);
      return true;
    }
    case '3':
    case '8':
    case '9': {
      // On serial the data start at the count byte, so the kept vector holds the count followed by
      // the entries.
      auto& kept = command == '3' ? u.config_inputs : command == '8' ? u.config_tracking : u.config_outputs;
      kept.assign(data.begin(), data.end());
      out.push_back(0);
      return true;
    }
    default:
      // Unknown commands produce no reply data; the caller logs them as unanswered.
      return false;
  }
}

// Length of the serial frame at the start of `pending`, or 0 while incomplete.
std::size_t serial_frame_len(std::string_view pending) {
  // The address, control and command bytes are needed before the shape can be looked up.
  if (pending.size() < 3) return 0;
  const auto command = static_cast<std::uint8_t>(pending[2]);
  for (const SerialShape& s : serial_shapes) {
    if (s.command != command) continue;
    // For example, '2' is 7 bytes: address, control, command and 4 timestamp bytes.
    if (s.fixed_len != 0) return pending.size() >= s.fixed_len ? s.fixed_len : 0;
    if (s.entry_size == 0) return pending.size();  // set outputs: the whole write
    if (pending.size() < 4) return 0;
    // A '3' frame whose count byte is 2 needs 4 + 2 × 3 = 10 bytes.
    std::size_t need = 4 + std::size_t{static_cast<std::uint8_t>(pending[3])} * s.entry_size;
    return pending.size() >= need ? need : 0;
  }
  // The whole buffer is taken as one frame, which answer then rejects, so it is logged as
  // unanswered.
  return pending.size();  // unknown command: the whole write
}

// Splits on blanks and tabs. Runs of separators collapse and no empty word is produced.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Accepts only unsigned decimal that uses up the whole word and is no larger than max; an empty
// word fails.
bool number_of(std::string_view word, unsigned max, unsigned& value) {
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc{} && end == word.data() + word.size() && value <= max;
}

// Dispatches on the first word and the word count. The TYPE branch writes fields before it checks
// the link word, so a failure can leave the target partly changed.
bool config_words(ModuleConfig& config, const std::vector<std::string_view>& w, std::string& error) {
  unsigned n = 0;
  if (w.size() == 1 && w[0] == "none") {
    config.fitted = false;
    return true;
  }
  // A leading number selects the TYPE form. Without a link word, types 219 and 221 go to SPI and
  // every other type to serial.
  if (!w.empty() && number_of(w[0], 255, n) && w.size() <= 2) {
    config.fitted = true;
    config.type = static_cast<std::uint8_t>(n);
    config.link = (n == 219 || n == 221) ? Link::spi : Link::serial;
    if (w.size() == 2) {
      if (w[1] == "serial") config.link = Link::serial;
      else if (w[1] == "spi") config.link = Link::spi;
      else if (w[1] == "both") config.link = Link::both;
      else return error = "fio TYPE serial|spi|both", false;
    }
    return true;
  }
  if (w.size() == 2 && w[0] == "second") {
    // An explicit 0 is rejected, so "none" is the only way to remove the second module.
    if (w[1] == "none") n = 0;
    else if (!number_of(w[1], 255, n) || n == 0) return error = "fio second TYPE|none", false;
    config.second_type = static_cast<std::uint8_t>(n);
    return true;
  }
  if ((w.size() == 2 || w.size() == 3) && w[0] == "fault") {
    constexpr std::pair<std::string_view, Fault> kinds[] = {
        {"none", Fault::none},           {"silent", Fault::silent},
        {"wrong-code", Fault::wrong_code}, {"bad-check", Fault::bad_check},
        {"late-marker", Fault::late_marker}};
    auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                             [&](const auto& k) { return k.first == w[1]; });
    if (kind == std::end(kinds)) return error = "fio fault none|silent|wrong-code|bad-check|late-marker", false;
    std::vector<unsigned> exchanges;
    if (w.size() == 3) {
      std::string_view list = w[2];
      while (!list.empty()) {
        std::size_t comma = list.find(',');
        // Each comma-separated item must be a number up to 2^30; "3,7" yields exchanges 3 and 7.
        if (!number_of(list.substr(0, comma), 1u << 30, n)) return error = "fio fault KIND N,N...", false;
        exchanges.push_back(n);
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
      }
    }
    // Replaces any earlier list. Giving no list leaves it empty, which faulted treats as every
    // exchange.
    config.fault = kind->second;
    config.fault_exchanges = std::move(exchanges);
    return true;
  }
  if (w.size() == 2 && w[0] == "harness") {
    constexpr std::pair<std::string_view, Harness> kinds[] = {
        {"auto", Harness::automatic}, {"none", Harness::none},  {"direct", Harness::direct},
        {"2070-8", Harness::map_2070_8}, {"t38", Harness::t38}, {"t38d", Harness::t38d}};
    for (const auto& k : kinds)
      if (k.first == w[1]) return config.harness = k.second, true;
    return error = "fio harness auto|none|direct|2070-8|t38|t38d", false;
  }
  if (w.size() == 2 && w[0] == "invert") {
    if (w[1] != "auto" && w[1] != "none") return error = "fio invert auto|none", false;
    config.invert = w[1] == "auto";
    return true;
  }
  if (w.size() >= 2 && w[0] == "wire") {
    WireFaultRow row{};
    const char* usage = "fio wire stuck-on B.K | stuck-off B.K | cross B.K B.K | none";
    // "none" removes every cable fault; the other forms append one row each, so faults add up.
    if (w.size() == 2 && w[1] == "none") return config.wires.clear(), true;
    if (w.size() == 3 && (w[1] == "stuck-on" || w[1] == "stuck-off") && parse_output_bit(w[2], row.a)) {
      row.kind = w[1] == "stuck-on" ? WireFault::stuck_on : WireFault::stuck_off;
    } else if (w.size() == 4 && w[1] == "cross" && parse_output_bit(w[2], row.a) &&
               parse_output_bit(w[3], row.b)) {
      row.kind = WireFault::cross;
    } else {
      return error = usage, false;
    }
    config.wires.push_back(row);
    return true;
  }
  if (w.size() == 3 && w[0] == "watchdog") {
    unsigned low = 0, high = 0;
    // A range with low above high is rejected, and so is any value over 255.
    if (!number_of(w[1], 255, low) || !number_of(w[2], 255, high) || low > high)
      return error = "fio watchdog LOW HIGH (0..255)", false;
    config.watchdog_low = static_cast<std::uint8_t>(low);
    config.watchdog_high = static_cast<std::uint8_t>(high);
    return true;
  }
  error = "fio none | TYPE [serial|spi|both] | second TYPE|none | fault KIND [N,N...] | "
          "harness KIND | invert auto|none | wire ... | watchdog LOW HIGH";
  return false;
}

}  // namespace

// Parsing into a copy keeps out unchanged when any word fails, including the partial writes
// config_words can make.
bool module_config_line(ModuleConfig& out, std::string_view line, std::string& error) {
  // A line that does not parse leaves the configuration as it was.
  ModuleConfig config = out;
  if (!config_words(config, words_of(line), error)) return false;
  out = std::move(config);
  return true;
}


std::string hex_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  char cell[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Four chars are enough for a blank, two hex digits and the terminator.
    snprintf(cell, sizeof cell, i == 0 ? "%02x" : " %02x", bytes[i]);
    out += cell;
  }
  return out;
}

void module_init(Module& m, const ModuleConfig& config) {
  // Resets everything: queues, log, pending bytes and the exchange count.
  m = Module{};
  m.config = config;
  m.units[0].address = ADDR_MODULE;
  m.units[0].type = config.type;
  // Unit 1 always gets its address, but a second_type of 0 keeps unit_at from choosing it.
  m.units[1].address = ADDR_SECOND;
  m.units[1].type = config.second_type;
  // What the cables present at power-up is no change.
  for (Unit& u : m.units) u.seen = module_wired_inputs(m, u);
}

std::array<std::uint8_t, 16> module_wired_inputs(const Module& m, const Unit& u) {
  // The harness rows depend on both the harness kind and the unit type. The outputs pass through
  // the wire faults, and the field inputs are ORed on top.
  auto in = harness_inputs(harness_rows(m.config.harness, u.type), u.outputs, m.config.wires);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] |= u.inputs[i];
  return in;
}

std::array<std::uint8_t, 16> module_input_bytes(const Module& m, const Unit& u, bool spi) {
  auto in = module_wired_inputs(m, u);
  if (!m.config.invert) return in;
  if (spi && u.type != 221) {
    in[7] ^= 0xC0;
    // Byte 11's bit flips only when either of byte 7's 0xC0 bits is set after the flip.
    if ((in[7] & 0xC0) != 0) in[11] ^= 0x02;
  }
  if (u.type == 220) {
    in[0] ^= 0x10;
    in[2] ^= 0x10;
  }
  return in;
}

void module_set_filtered(Module& m, std::uint8_t addr, std::span<const std::uint8_t> inputs) {
  Unit* u = unit_at(m, addr);
  // Addresses that unit_at does not resolve are ignored silently.
  if (u == nullptr) return;
  u->filtered.fill(0);
  std::copy_n(inputs.begin(), std::min(inputs.size(), u->filtered.size()), u->filtered.begin());
  u->filtered_set = true;
}

void module_add_transitions(Module& m, std::uint8_t addr, std::span<const std::uint8_t> entries) {
  Unit* u = unit_at(m, addr);
  if (u == nullptr) return;
  // Only whole 3-byte entries are queued; trailing bytes are dropped.
  for (std::size_t i = 0; i + 3 <= entries.size(); i += 3)
    u->transitions.push_back({entries[i], entries[i + 1], entries[i + 2]});
}

void module_set_inputs(Module& m, std::uint8_t addr, std::span<const std::uint8_t> inputs) {
  Unit* u = unit_at(m, addr);
  if (u == nullptr) return;
  u->inputs.fill(0);
  std::copy_n(inputs.begin(), std::min(inputs.size(), u->inputs.size()), u->inputs.begin());
  // Queuing after the copy turns each changed field bit into a transition.
  queue_changes(m, *u);
}

void module_set_status(Module& m, std::uint8_t addr, std::uint8_t flags, std::uint8_t scc_rx,
                       std::uint8_t scc_tx) {
  Unit* u = unit_at(m, addr);
  if (u == nullptr) return;
  u->status = flags;
  u->scc_rx_errors = scc_rx;
  u->scc_tx_errors = scc_tx;
}

std::vector<std::string> module_serial_feed(Module& m, std::string_view bytes) {
  std::vector<std::string> replies;
  m.serial_pending.append(bytes);
  // Processes every complete frame in the buffer; an incomplete tail stays in serial_pending for
  // the next call.
  for (;;) {
    std::string_view pending = m.serial_pending;
    std::size_t len = serial_frame_len(pending);
    if (len == 0) break;
    std::string frame(pending.substr(0, len));
    m.serial_pending.erase(0, len);
    m.log.push_back("ser> " + hex_of(frame));

    const auto addr = static_cast<std::uint8_t>(frame[0]);
    Unit* u = m.config.fitted ? unit_at(m, addr) : nullptr;
    // A module on SPI only does not answer at 0x14 on serial, but the second unit still can.
    if (addr == ADDR_MODULE && m.config.link == Link::spi) u = nullptr;
    if (u == nullptr || static_cast<std::uint8_t>(frame[1]) != CONTROL) {
      // Not a frame for this module: drop it and whatever came with it.
      m.log.push_back("ser ignored " + hex_of(frame));
      // Clearing drops the rest of this write as well as anything still pending.
      m.serial_pending.clear();
      continue;
    }
    // The counter advances before the silent check, so silent and unanswered frames use up
    // exchange numbers too.
    const unsigned exchange = m.exchanges++;
    const bool fault = faulted(m, exchange);
    if (fault && m.config.fault == Fault::silent) continue;

    const auto command = static_cast<std::uint8_t>(frame[2]);
    std::vector<std::uint8_t> out{addr, CONTROL, static_cast<std::uint8_t>(command | REPLY_BIT)};
    std::span<const std::uint8_t> data{reinterpret_cast<const std::uint8_t*>(frame.data()) + 3,
                                       frame.size() - 3};
    if (!answer(m, *u, command, data, false, out)) {
      m.log.push_back("ser unanswered " + hex_of(frame));
      continue;
    }
    // Flips bit 0 of the reply code, so 0xBC becomes 0xBD.
    if (fault && m.config.fault == Fault::wrong_code) out[2] ^= 0x01;
    std::string reply(out.begin(), out.end());
    m.log.push_back("ser< " + hex_of(reply));
    replies.push_back(std::move(reply));
  }
  return replies;
}

std::vector<std::uint8_t> module_spi_transfer(Module& m, std::span<const std::uint8_t> tx) {
  // The receive buffer matches the transfer's length and stays all zeros unless a reply is placed
  // in it.
  std::vector<std::uint8_t> rx(tx.size(), 0);
  if (tx.empty()) return rx;
  const std::uint8_t command = tx[0];
  std::size_t req_len = 0;
  for (const SpiShape& s : spi_shapes)
    if (s.command == command) req_len = s.request_len;
  // The request is clipped to the transfer; a short transfer is rejected below.
  std::span<const std::uint8_t> request = tx.first(std::min(tx.size(), req_len + 1));
  m.log.push_back("spi> " + hex_bytes(request) + " (" + std::to_string(tx.size()) + ")");

  // The request is already logged at this point, so a transfer on a link the module lacks still
  // shows up.
  if (!m.config.fitted || m.config.link == Link::serial) return rx;
  if (m.spi.mode != 2 || m.spi.bits != 8) {
    m.log.push_back("spi not set up");
    return rx;
  }
  if (req_len == 0) {
    m.log.push_back("spi unanswered " + hex_bytes(tx.first(1)));
    return rx;
  }
  // Fails when the transfer ends before the check byte, or when the XOR over command, data and
  // check is not 0.
  if (tx.size() < req_len + 1 || check_byte(request) != 0) {
    m.log.push_back("spi bad check " + hex_bytes(request));
    return rx;
  }
  // Only requests that pass every check above are counted as exchanges.
  const unsigned exchange = m.exchanges++;
  const bool fault = faulted(m, exchange);
  if (fault && m.config.fault == Fault::silent) return rx;

  Unit& u = m.units[0];
  std::vector<std::uint8_t> out{static_cast<std::uint8_t>(command | REPLY_BIT)};
  // The data are the bytes between the command and the check byte.
  if (!answer(m, u, command, request.subspan(1, req_len - 1), true, out)) {
    m.log.push_back("spi unanswered " + hex_bytes(request));
    return rx;
  }
  if (fault && m.config.fault == Fault::wrong_code) out[0] ^= 0x01;
  // Chosen so that check_byte over the whole reply, check included, gives 0.
  out.push_back(check_byte(out));
  if (fault && m.config.fault == Fault::bad_check) out.back() ^= 0x01;
  m.log.push_back("spi< " + hex_bytes(out));

  // The reply follows the request and its check byte; bytes that would fall
  // past the end of the transfer are never clocked out.
  std::size_t at = req_len + 1;
  // The reply code lands in the last byte, and the rest of the reply is never clocked out.
  if (fault && m.config.fault == Fault::late_marker) at = rx.size() - 1;
  // A '<' request is 2 bytes, so in a 16-byte transfer the reply code, type and check fill rx[2],
  // rx[3] and rx[4].
  for (std::size_t i = 0; i < out.size() && at + i < rx.size(); ++i) rx[at + i] = out[i];
  return rx;
}

void module_spi_set_mode(Module& m, std::uint8_t mode) {
  // module_spi_transfer answers only in mode 2 with 8 bits.
  m.spi.mode = mode;
  m.log.push_back("spi mode " + std::to_string(mode));
}

void module_spi_set_bits(Module& m, std::uint8_t bits) {
  m.spi.bits = bits;
  m.log.push_back("spi bits " + std::to_string(bits));
}

void module_spi_set_speed(Module& m, std::uint32_t hz) {
  // The speed is recorded and logged; no other code here reads it.
  m.spi.speed_hz = hz;
  m.log.push_back("spi speed " + std::to_string(hz));
}

}  // namespace fiosim
