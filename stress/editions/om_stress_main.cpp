// om_stress: the stress tester an operator runs from a command line. Every
// worker is named by an option; the run lasts until a stop signal.
#include <sys/mman.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "counters.h"
#include "edition.h"
#include "om/ports.h"
#include "report.h"
#include "standard.h"
#include "storage.h"
#include "worker.h"

const char* opt_string = kStressOptions;
char prog_name[32] = "om_stress";

namespace {
volatile sig_atomic_t stopping = 0;
}

void on_stress_signal(int signal) {
  countdown_adjust(true);
  switch (signal) {
    case SIGQUIT:
    case SIGUSR2:
    case SIGTERM:
    case SIGTSTP:
      if (stopping != 0) return;  // the workers are already on their way out
      stopping = 1;
      stop_request();
      report_log();
      stop_collect();
      return;
    case SIGALRM:
      cpu_led_toggle();
      report_countdown -= tick_seconds;
      if (report_countdown > 0) return;
      report_log();
      report_countdown = report_seconds;
      return;
    case SIGUSR1:
      report_log();
      report_countdown = report_seconds;
      return;
    default: return;
  }
}

int main(int argc, char** argv) {
  // A stop that comes while the options start workers waits until the
  // handler, the identity and the timer are in place, then stops them all.
  signals_block();
  if (argc < 2) {
    print_usage(argv[0]);
    return 0;
  }
  counters = counters_attach(kCounterRecords);
  if (counters == nullptr) return 1;  // counters_attach said why
  word_store(counters[0].pid, getpid());
  extra_records = worker_index = process_count = port5_owner = 0;
  mac_hex_fill();
  stress_ident[0] = 0;
  tx_buf.fill(0xAA);
  cpu_led_toggle();
  mlockall(MCL_CURRENT);

  options_run(argc, argv);
  install_signal_handlers(on_stress_signal);
  if (stress_ident[0] == 0) snprintf(stress_ident, sizeof stress_ident, "Stress %s ", mac_hex);
  openlog(stress_ident, 0, LOG_USER);
  tick_seconds = clamp_tick(tick_seconds);
  report_seconds = clamp_report(report_seconds);
  fprintf(stderr, "proc %d bogus %d\n", worker_index, extra_records);
  process_count = worker_index - extra_records;
  timer_arm(tick_seconds);
  fprintf(stderr, "numproc %d indx %d\n", process_count, 1);
  gettimeofday(&run_start, nullptr);
  signals_unblock();

  reap_loop();

  timer_disarm();
  signals_block();
  report_log();
  status_print();
  counters_detach(counters);
  return 0;
}
