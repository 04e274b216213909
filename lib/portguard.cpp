// The loopback tests' port guard and their loop report lines (declared in
// om/loadtest.h); apart from the rest so that the message alone pulls in no
// test frame.
#include <cstdio>
#include <syslog.h>

#include "om/loadtest.h"
#include "om/testframe.h"

volatile std::sig_atomic_t port_guard_ticks = 0;

namespace {
std::uint32_t guard_alarm = 0;
}  // namespace

void port_guard_arm() { os_alarm_set(&guard_alarm, 0, PORT_GUARD_PERIOD); }

void port_guard_disarm() { os_alarm_delete(guard_alarm); }

void port_guard_text() { std::snprintf(msg_buf.data(), msg_buf.size(), "%-35s", "Fail: Port data"); }

int port_guard_report() {
  const int ticks = port_guard_ticks;
  port_guard_ticks = 0;
  for (int i = 0; i < ticks; ++i) {
    port_guard_text();
    syslog(LOG_INFO, "%s", msg_buf.data());
  }
  return ticks;
}

void loop_report_pass(const char* device) {
  syslog(LOG_INFO, "<LI> 12 %s loop wrote 512 read 512 errors 0,0,0", device);
}

void loop_report_fail(const char* device) {
  syslog(LOG_INFO, "<LI> 12 %s loop wrote 512 read 0 errors 0,512,0", device);
}
