// The RTC and TOD device models (see clock_model.h).
#include "clock_model.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "board_protocol.h"

namespace clocksim {
namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

// An errno the wire carries to the program unchanged (it maps the rest to EIO).
bool carried(int err) { return wire::err_from_wire(wire::err_to_wire(err)) == err; }

// Accepts 0..4095 in decimal or hex; 0 always passes, meaning no error, and any other value only
// when a round trip through the wire encoding returns it unchanged.
bool parse_errno(std::string_view word, int& err, std::string& error) {
  long n = 0;
  if (!boardproto::parse_number(word, 0, 4095, n) || (n != 0 && !carried(static_cast<int>(n)))) {
    error = "not an error number the board can report: " + std::string(word);
    return false;
  }
  err = static_cast<int>(n);
  return true;
}

// Only the codes listed in wire::kTodRequests may be configured to fail.
bool known_tod_request(std::uint32_t request) {
  for (std::uint32_t r : wire::kTodRequests)
    if (r == request) return true;
  return false;
}

// Seconds since the epoch, rounded down (also before it).
std::int64_t whole_seconds(std::int64_t ns) {
  // Rounds toward minus infinity: -1 ns gives -1 s, -1000000000 ns gives -1 s and -1000000001 ns
  // gives -2 s, where plain division would give 0 for -1 ns.
  return ns >= 0 ? ns / kNsPerSecond : -((-ns + kNsPerSecond - 1) / kNsPerSecond);
}

}  // namespace

// The text must have exactly 19 characters matching the shape, and the values are range-checked
// only after the shape holds.
bool parse_utc(std::string_view text, std::int64_t& seconds) {
  // YYYY-MM-DDTHH:MM:SS, every digit present.
  constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  if (text.size() != shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    // A 'd' in the shape needs a digit, and every other position needs that exact character ('-',
    // 'T' or ':').
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  auto num = [&](std::size_t at, std::size_t len) {
    int v = 0;
    for (std::size_t i = at; i < at + len; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  // year_month_day::ok refuses impossible dates such as February 30, month 13 or day 00.
  const std::chrono::year_month_day date{std::chrono::year{num(0, 4)},
                                         std::chrono::month{static_cast<unsigned>(num(5, 2))},
                                         std::chrono::day{static_cast<unsigned>(num(8, 2))}};
  const int hour = num(11, 2), minute = num(14, 2), second = num(17, 2);
  // A leap second (second 60) is refused.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return false;
  // sys_days counts days since 1970-01-01, so 1970-01-02T00:00:01 gives 86400 + 1 = 86401, and
  // earlier dates give negative seconds.
  seconds = std::chrono::sys_days{date}.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 +
            second;
  return true;
}

bool rtc_config_line(RtcConfig& config, std::string_view line, std::string& error) {
  auto w = boardproto::split_words(line);
  // Works on a copy that is assigned back only on success, so a bad line leaves the configuration
  // as it was.
  RtcConfig c = config;
  if (w.size() == 1 && w[0] == "system") {
    c.system_time = true;
  } else if (w.size() == 1 && parse_utc(w[0], c.utc)) {
    c.system_time = false;
  } else if (w.size() == 2 && w[0] == "error") {
    // "error" changes only the errno and keeps the time setting.
    if (!parse_errno(w[1], c.error, error)) return false;
  } else {
    error = "rtc YYYY-MM-DDTHH:MM:SS | system | error ERRNO";
    return false;
  }
  config = c;
  return true;
}

bool tod_config_line(TodConfig& config, std::string_view line, std::string& error) {
  auto w = boardproto::split_words(line);
  TodConfig c = config;
  long n = 0;
  // The source takes any 32-bit value, negative included; the frequency takes 0..INT32_MAX.
  if (w.size() == 2 && w[0] == "source" && boardproto::parse_number(w[1], INT32_MIN, INT32_MAX, n)) {
    c.source = static_cast<std::int32_t>(n);
  } else if (w.size() == 2 && w[0] == "frequency" && boardproto::parse_number(w[1], 0, INT32_MAX, n)) {
    c.frequency = static_cast<std::int32_t>(n);
  } else if (w.size() == 3 && w[0] == "fail") {
    if (!boardproto::parse_number(w[1], 0, UINT32_MAX, n) || !known_tod_request(static_cast<std::uint32_t>(n))) {
      error = "not a /dev/tod request: " + std::string(w[1]);
      return false;
    }
    int err = 0;
    if (!parse_errno(w[2], err, error)) return false;
    const auto request = static_cast<std::uint32_t>(n);
    // A later fail line for the same request replaces the earlier one, and ERRNO 0 removes it
    // without adding, so the request works again.
    std::erase_if(c.fail, [&](const auto& f) { return f.first == request; });
    if (err != 0) c.fail.emplace_back(request, err);
  } else {
    error = "tod source N | frequency N | fail REQUEST ERRNO";
    return false;
  }
  config = c;
  return true;
}

void rtc_set(Rtc& rtc, const RtcConfig& config, std::int64_t now_ns) {
  // The offset makes real time plus offset equal utc at now_ns: utc 1000 s applied at 400 s gives
  // +600 s, so a read at 410 s shows 1010 s.
  rtc.offset_ns = config.system_time ? 0 : config.utc * kNsPerSecond - now_ns;
  rtc.error = config.error;
}

Outcome rtc_read(const Rtc& rtc, std::int64_t now_ns, std::array<std::int32_t, 9>& fields) {
  // A configured error fails the read before any time is computed.
  if (rtc.error != 0) return Outcome{-1, rtc.error, {}};
  const std::time_t t = static_cast<std::time_t>(whole_seconds(now_ns + rtc.offset_ns));
  std::tm tm{};
  // gmtime_r returns null when the time does not fit a struct tm, and that is reported as EINVAL.
  if (gmtime_r(&t, &tm) == nullptr) return Outcome{-1, EINVAL, {}};  // out of range
  // The fields come in the order of the RTC read reply, with the ninth always 0.
  fields = {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon, tm.tm_year, tm.tm_wday, tm.tm_yday, 0};
  return Outcome{};
}

void tod_init(Tod& tod, const TodConfig& config) {
  tod.config = config;
  tod.source = config.source;
}

Outcome tod_request(Tod& tod, std::uint32_t request, std::uint64_t arg) {
  // Configured failures are checked before the request is recognised, and a failing request
  // returns no log line.
  for (const auto& f : tod.config.fail)
    if (f.first == request) return Outcome{-1, f.second, {}};
  // The argument is an int passed by value: the driver sees its low 32 bits.
  const auto value = static_cast<std::int32_t>(static_cast<std::uint32_t>(arg));
  char line[64];
  // The log line is built for every request but returned only by set-source and the four signal
  // requests.
  std::snprintf(line, sizeof line, "ioctl /dev/tod 0x%08x %d", static_cast<unsigned>(request), value);
  switch (request) {
    case wire::kTodSetSource:
      tod.source = value;
      return Outcome{0, 0, line};
    case wire::kTodGetSource:
      // Reads return their value as the result and log nothing.
      return Outcome{tod.source, 0, {}};
    case wire::kTodGetFrequency:
      return Outcome{tod.config.frequency, 0, {}};
    case wire::kTodRequestTick:
    case wire::kTodCancelTick:
    case wire::kTodRequestChange:
    case wire::kTodCancelChange:
      return Outcome{0, 0, line};
  }
  // Any code outside the switch fails with ENOTTY.
  return Outcome{-1, ENOTTY, {}};  // not a request of this driver
}

}  // namespace clocksim
