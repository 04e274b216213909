// Models of the controller's clock devices for the simulated controller:
// the battery-backed RTC behind /dev/misc/rtc and the time-of-day device
// /dev/tod. (The line-sync counter /dev/linesync is a plain file of counts.)
//
// Pure state and functions: no descriptors, no threads; the board passes the
// real time in, so tests choose it.
//
// RTC: holds a UTC time that runs on with real time (kept as an offset from
// it). One request, the standard RTC read:
//
//   request      argument                       reply
//   0x40247009   none                           nine 32-bit fields: seconds, minutes,
//   (RTC read)                                  hours, day of month, month 0-11, years
//                                               since 1900, weekday, day of year, 0
//
// TOD device: every request takes its argument by value; a negative result
// is an error.
//
//   request      operation                      result
//   0x80045401   set the time source            0; the source is stored (any value)
//   0x20005402   get the time source            the stored source
//   0x20005403   get the input frequency        the configured frequency
//   0x80045404   request a tick signal          0 (accepted, nothing is sent)
//   0x20005405   cancel the tick signal         0
//   0x80045406   request an on-change signal    0
//   0x20005407   cancel the on-change signal    0
//
// Any request can be made to fail with an errno ("tod fail CODE ERRNO").
// Setting the source and the four signal requests are logged when they
// succeed ("ioctl /dev/tod 0x80045404 25"); the reads are not.
//
// Description lines (the words after "rtc" / "tod"):
//   rtc 2024-07-01T12:00:00    the RTC's UTC time now (default: the system time)
//   rtc system                 the RTC back at the system time (hwclock -w)
//   rtc error ERRNO            the RTC read fails with ERRNO (0: it works again)
//   tod source N               the stored time source (default 0)
//   tod frequency N            the input frequency (default 60)
//   tod fail CODE ERRNO        that request fails with ERRNO (0: it works again)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devreq_wire.h"

namespace clocksim {

namespace wire = devreq::wire;  // the request codes: kRtcRead, kTod...

struct RtcConfig {
  bool system_time = true;  // the RTC runs at the system time
  std::int64_t utc = 0;     // else: its UTC time when the line was applied
  int error = 0;            // the read fails with this errno; 0: it works
};

struct TodConfig {
  std::int32_t source = 0;
  std::int32_t frequency = 60;
  std::vector<std::pair<std::uint32_t, int>> fail;  // request, errno
};

// The RTC: its time is the real time plus the offset.
struct Rtc {
  std::int64_t offset_ns = 0;
  int error = 0;
};

struct Tod {
  TodConfig config;
  std::int32_t source = 0;
};

// One request's outcome, as the driver gives it.
struct Outcome {
  std::int32_t result = 0;  // -1 with err on failure
  int err = 0;
  std::string log;          // a request log line, or ""
};

// The words after "rtc" / "tod". A line that does not parse leaves the
// configuration as it was. An errno must be one that the board's request
// wire carries to a program.
bool rtc_config_line(RtcConfig& config, std::string_view line, std::string& error);
bool tod_config_line(TodConfig& config, std::string_view line, std::string& error);

// Sets the RTC's time (and its error) from the configuration, at real time now_ns.
void rtc_set(Rtc& rtc, const RtcConfig& config, std::int64_t now_ns);
// The RTC read at real time now_ns: the nine fields, or the configured failure.
Outcome rtc_read(const Rtc& rtc, std::int64_t now_ns, std::array<std::int32_t, 9>& fields);

void tod_init(Tod& tod, const TodConfig& config);
// One /dev/tod request with its by-value argument.
Outcome tod_request(Tod& tod, std::uint32_t request, std::uint64_t arg);

// "2024-07-01T12:00:00" as seconds since the epoch (UTC); false when it is not such a time.
bool parse_utc(std::string_view text, std::int64_t& seconds);

}  // namespace clocksim
