/*
 * Runs an edition whose plan is fixed. fixed_setup holds the signals, attaches the counters,
 * stores the parent's pid in record 0, resets the run state and opens syslog. fixed_run starts the
 * plan, unblocks the signals and reaps until the workers are gone. fixed_signal, called from the
 * handler, ticks the countdown and either reports or ends the run through stop_and_exit, which
 * exits with status 1.
 */
#include "fixed.h"

#include <sys/mman.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "counters.h"
#include "storage.h"
#include "worker.h"

namespace {

[[noreturn]] void stop_and_exit(const FixedEdition& edition) {
  signals_block();  // no tick or second stop from here on
  stop_request();
  report_log(edition.variant);
  stop_collect();
  counters_detach(counters);
  _exit(1);
}

}  // namespace

bool fixed_setup(const char* ident_prefix, int countdown, void (*handler)(int)) {
  signals_block();
  counters = counters_attach(kCounterRecords);
  if (counters == nullptr) return false;  // counters_attach said why
  mlockall(MCL_CURRENT);
  word_store(counters[0].pid, getpid());
  worker_index = extra_records = process_count = port5_owner = 0;
  report_countdown = countdown;
  report_seconds = 10;
  install_signal_handlers(handler);
  mac_hex_fill();
  cpu_led_toggle();
  tick_seconds = 1;
  snprintf(stress_ident, sizeof stress_ident, "%s%s ", ident_prefix, mac_hex);
  openlog(stress_ident, 0, LOG_USER);
  return true;
}

int fixed_run(std::span<const PlanStep> plan) {
  // The report covers every claimed record.
  process_count = plan_run(plan);
  extra_records = 0;
  timer_arm(tick_seconds);
  signals_unblock();
  reap_loop();
  timer_disarm();
  signals_block();
  timeval now{};
  gettimeofday(&now, nullptr);
  static char status[kStatusFormatSize];
  status_format(now, status);
  counters_detach(counters);
  return 0;
}

void fixed_signal(int signal, const FixedEdition& edition) {
  // Workers inherit the handler, so only the process whose pid is stored in record 0 acts on the
  // signal.
  if (counters == nullptr || getpid() != word_load(counters[0].pid)) return;  // a worker
  countdown_adjust(false);
  switch (signal) {
    case SIGQUIT:
    case SIGUSR2:
    case SIGTERM:
    // stop_and_exit never returns, so these cases cannot fall through into SIGALRM.
    case SIGTSTP: stop_and_exit(edition);
    case SIGALRM:
      cpu_led_toggle();
      report_countdown -= tick_seconds;
      if (report_countdown > 0) return;
      report_countdown = report_seconds;
      if (edition.report_ends_run) stop_and_exit(edition);
      report_log(edition.variant);
      return;
    case SIGUSR1:
      report_countdown = report_seconds;
      if (edition.report_ends_run) stop_and_exit(edition);
      report_log(edition.variant);
      return;
    default: return;
  }
}
