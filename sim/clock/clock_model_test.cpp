// The RTC and TOD device models without a board.
#include "clock_model.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace clocksim;

// Times given to the RTC functions are in nanoseconds, and this is one second in those units.
constexpr std::int64_t kSecond = 1000000000;


// Each case is a date, a capital T and a time in whole seconds, with no zone suffix. The accepted
// cases map to seconds since 1970. The refused ones cover 29 February in a non-leap year, month
// 13, hour 24, a space separator, a one-digit month and a trailing Z.
TEST(ClockModel, ParsesUtcTimes) {
  struct Case {
    const char* text;
    bool ok;
    std::int64_t seconds;
  } cases[] = {
      {"1970-01-01T00:00:00", true, 0},
      {"2024-07-01T12:00:00", true, 1719835200},
      {"2024-02-29T23:59:59", true, 1709251199},
      {"2023-02-29T00:00:00", false, 0},
      {"2024-13-01T00:00:00", false, 0},
      {"2024-07-01T24:00:00", false, 0},
      {"2024-07-01 12:00:00", false, 0},
      {"2024-7-01T12:00:00", false, 0},
      {"2024-07-01T12:00:00Z", false, 0},
  };
  for (const Case& c : cases) {
    // -1 matches none of the expected values, so an accepted parse that never writes s fails the
    // check.
    std::int64_t s = -1;
    EXPECT_EQ(parse_utc(c.text, s), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(s, c.seconds) << c.text;
    }
  }
}

TEST(ClockModel, RtcRunsOnFromItsSetTimeAndReadsAsUtcFields) {
  RtcConfig config;
  std::string error;
  ASSERT_TRUE(rtc_config_line(config, "2024-07-01T12:00:00", error)) << error;
  Rtc rtc;
  // The configured time is pinned to this real time, 1000.4 s, and later reads count on from it.
  const std::int64_t start = 1000 * kSecond + 400000000;  // any real time, mid-second
  rtc_set(rtc, config, start);

  std::array<std::int32_t, 9> f{};
  ASSERT_EQ(rtc_read(rtc, start, f).result, 0);
  // The fields follow struct rtc_time: sec, min, hour, mday, mon from 0 (6 is July), years since
  // 1900 (124), wday (1, Monday), yday from 0 (31+29+31+30+31+30 = 182) and isdst.
  EXPECT_EQ(f, (std::array<std::int32_t, 9>{0, 0, 12, 1, 6, 124, 1, 182, 0}));
  // 90.5 s later: 12:01:30 (whole seconds, rounded down).
  ASSERT_EQ(rtc_read(rtc, start + 90 * kSecond + 500000000, f).result, 0);
  EXPECT_EQ(f[0], 30);
  EXPECT_EQ(f[1], 1);
  EXPECT_EQ(f[2], 12);

  // Back to the system time: the RTC then reads the real time itself.
  ASSERT_TRUE(rtc_config_line(config, "system", error)) << error;
  rtc_set(rtc, config, start);
  // With system time the set value no longer counts: 86405 s after the epoch reads 00:00:05 on 2
  // January.
  ASSERT_EQ(rtc_read(rtc, 86400 * kSecond + 5 * kSecond, f).result, 0);
  EXPECT_EQ(f[0], 5);
  EXPECT_EQ(f[3], 2);  // 2 January 1970
  EXPECT_EQ(f[5], 70);
}

TEST(ClockModel, RtcErrorFailsTheReadUntilCleared) {
  RtcConfig config;
  std::string error;
  // The number after error is the errno the read fails with; 5 is in the wire's error table.
  ASSERT_TRUE(rtc_config_line(config, "error 5", error)) << error;
  EXPECT_TRUE(config.system_time);  // the time setting stays as it was
  Rtc rtc;
  rtc_set(rtc, config, 0);
  std::array<std::int32_t, 9> f{};
  Outcome o = rtc_read(rtc, 0, f);
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.err, 5);
  // "error 0" clears the failure, and rtc_set then applies the cleared config to the model.
  ASSERT_TRUE(rtc_config_line(config, "error 0", error)) << error;
  rtc_set(rtc, config, 0);
  EXPECT_EQ(rtc_read(rtc, 0, f).result, 0);
}

// A refused line must leave every field as it was and fill error. "error 2" and the fail with
// errno 2 are refused because 2 is not in the wire's error table. "fail 0x5402" is refused because
// that code is not a TOD request.
TEST(ClockModel, BadLinesAreRefusedAndChangeNothing) {
  struct Case {
    const char* what;
    bool rtc;
    const char* line;
  } cases[] = {
      {"no time", true, ""},
      {"not a time", true, "noon"},
      {"rtc error without number", true, "error"},
      {"rtc errno the board cannot carry", true, "error 2"},
      {"tod unknown word", false, "speed 5"},
      {"tod source not a number", false, "source x"},
      {"tod fail unknown request", false, "fail 0x5402 5"},
      {"tod fail errno the board cannot carry", false, "fail 0x20005402 2"},
      {"tod frequency negative", false, "frequency -1"},
  };
  for (const Case& c : cases) {
    std::string error;
    if (c.rtc) {
      RtcConfig config;
      // These are non-default values, so a refused line that reset them would show.
      config.system_time = false;
      config.utc = 77;
      EXPECT_FALSE(rtc_config_line(config, c.line, error)) << c.what;
      EXPECT_FALSE(config.system_time) << c.what;
      EXPECT_EQ(config.utc, 77) << c.what;
      EXPECT_EQ(config.error, 0) << c.what;
    } else {
      TodConfig config;
      EXPECT_FALSE(tod_config_line(config, c.line, error)) << c.what;
      // These are the TodConfig defaults: source 0, frequency 60 and no fail entries.
      EXPECT_EQ(config.source, 0) << c.what;
      EXPECT_EQ(config.frequency, 60) << c.what;
      EXPECT_TRUE(config.fail.empty()) << c.what;
    }
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// Get requests return the configured or stored value and log nothing. Requests that change
// something log "ioctl /dev/tod CODE ARG", with the code in hex and the argument in decimal.
TEST(ClockModel, TodRequests) {
  TodConfig config;
  std::string error;
  ASSERT_TRUE(tod_config_line(config, "frequency 50", error)) << error;
  ASSERT_TRUE(tod_config_line(config, "source 2", error)) << error;
  Tod tod;
  tod_init(tod, config);

  struct Step {
    const char* what;
    std::uint32_t request;
    std::uint64_t arg;
    std::int32_t result;
    const char* log;
  } steps[] = {
      {"configured source", wire::kTodGetSource, 0, 2, ""},
      {"configured frequency", wire::kTodGetFrequency, 0, 50, ""},
      {"set source", wire::kTodSetSource, 1, 0, "ioctl /dev/tod 0x80045401 1"},
      {"source as set", wire::kTodGetSource, 0, 1, ""},
      {"any source value is stored", wire::kTodSetSource, 7, 0, "ioctl /dev/tod 0x80045401 7"},
      {"source 7", wire::kTodGetSource, 0, 7, ""},
      {"request tick", wire::kTodRequestTick, 25, 0, "ioctl /dev/tod 0x80045404 25"},
      {"cancel tick", wire::kTodCancelTick, 25, 0, "ioctl /dev/tod 0x20005405 25"},
      {"request on-change", wire::kTodRequestChange, 12, 0, "ioctl /dev/tod 0x80045406 12"},
      {"cancel on-change", wire::kTodCancelChange, 0, 0, "ioctl /dev/tod 0x20005407 0"},
      {"only the low 32 bits of the argument", wire::kTodRequestTick, 0xffffffff00000003ull, 0,
       "ioctl /dev/tod 0x80045404 3"},
  };
  for (const Step& s : steps) {
    Outcome o = tod_request(tod, s.request, s.arg);
    EXPECT_EQ(o.result, s.result) << s.what;
    EXPECT_EQ(o.log, s.log) << s.what;
  }
  // The host's own encoding of a request is not this driver's.
  Outcome o = tod_request(tod, 0x5402, 0);
  // 0x5402 is not one of the TOD codes, so the model refuses it as a driver without it would: -1
  // with ENOTTY.
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.err, ENOTTY);
}

TEST(ClockModel, TodFailMakesOneRequestFailUntilCleared) {
  TodConfig config;
  std::string error;
  // fail takes a request code and the errno it fails with; 0x80045404 is kTodRequestTick.
  ASSERT_TRUE(tod_config_line(config, "fail 0x80045404 5", error)) << error;
  Tod tod;
  tod_init(tod, config);
  Outcome o = tod_request(tod, wire::kTodRequestTick, 25);
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.err, 5);
  EXPECT_EQ(o.log, "");  // nothing changed, nothing logged
  // Only the named request fails; the tick cancel still succeeds.
  EXPECT_EQ(tod_request(tod, wire::kTodCancelTick, 25).result, 0);
  // This edits tod.config, the settings held by the model, not the local config; errno 0 clears
  // the failure.
  ASSERT_TRUE(tod_config_line(tod.config, "fail 0x80045404 0", error)) << error;
  EXPECT_EQ(tod_request(tod, wire::kTodRequestTick, 25).result, 0);
}

}  // namespace
