// The clock devices: the RTC behind /dev/misc/rtc and the TOD device
// /dev/tod (models in sim/clock), their driver requests and their control
// requests. /dev/linesync is a plain file of counts (files.cpp).
#include <chrono>

#include "board_protocol.h"
#include "clock_model.h"
#include "supervisor.h"

namespace board {
namespace {

namespace wire = devreq::wire;

clocksim::Rtc rtc;
clocksim::Tod tod;

std::int64_t real_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void fill(devreq::Reply& r, const clocksim::Outcome& o) {
  r = devreq::Reply{};
  r.result = o.result;
  r.err = o.err;
}

// "rtc LINE": the description line at run time. A time (or "system", as the
// hwclock stub sends for -w) sets the RTC from now on; "error N" only
// changes whether its reads fail.
void req_rtc(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "rtc", rest, updated)) return;
  std::string_view words = rest;
  if (boardproto::next_word(words) == "error")
    rtc.error = updated.rtc.error;
  else
    clocksim::rtc_set(rtc, updated.rtc, real_now_ns());
  s.opt.desc = updated;
  reply(c, "ok");
}

// "tod LINE": a source given now replaces the one a program may have set.
void req_tod(Supervisor& s, Client& c, std::string_view rest) {
  Description updated;
  if (!live_description(s, c, "tod", rest, updated)) return;
  tod.config = updated.tod;
  std::string_view words = rest;
  if (boardproto::next_word(words) == "source") tod.source = updated.tod.source;
  s.opt.desc = updated;
  reply(c, "ok");
}

constexpr ControlRequest kClockRequests[] = {
    {"rtc", req_rtc},
    {"tod", req_tod},
};

}  // namespace

void clock_init(Supervisor& s) {
  clocksim::rtc_set(rtc, s.opt.desc.rtc, real_now_ns());
  clocksim::tod_init(tod, s.opt.desc.tod);
}

bool clock_request(Supervisor& s, const std::string& node, const devreq::Request& q, devreq::Reply& r) {
  if (node == wire::kRtcPath && q.request == wire::kRtcRead) {
    std::array<std::int32_t, 9> fields{};
    clocksim::Outcome o = clocksim::rtc_read(rtc, real_now_ns(), fields);
    fill(r, o);
    if (o.result >= 0) {
      r.out.resize(4 * fields.size());
      for (std::size_t i = 0; i < fields.size(); ++i)
        wire::put_u32(r.out.data() + 4 * i, static_cast<std::uint32_t>(fields[i]));
    }
    return true;
  }
  if (node == wire::kTodPath) {
    for (std::uint32_t code : wire::kTodRequests) {
      if (code != q.request) continue;
      if (q.in.size() != 8) return fill(r, clocksim::Outcome{-1, EINVAL, {}}), true;
      clocksim::Outcome o = clocksim::tod_request(tod, q.request, wire::get_u64(q.in.data()));
      fill(r, o);
      if (!o.log.empty()) s.requests.push_back(o.log);
      return true;
    }
  }
  return false;
}

std::span<const ControlRequest> clock_requests() { return kClockRequests; }

}  // namespace board
