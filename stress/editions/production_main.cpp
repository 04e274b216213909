// production: the controller's burn-in program. The shell starts it without
// operands; it owns the front panel, finds the field-I/O module, runs the
// module's plan and reports every ten seconds until it is stopped.
#include <syslog.h>

#include "fio_workers.h"
#include "fixed.h"
#include "panel.h"

const char* opt_string = "";
char prog_name[32] = "production";

namespace {
constexpr FixedEdition kProduction{ReportVariant::loop_third_zero, false};
}

void on_stress_signal(int signal) { fixed_signal(signal, kProduction); }

int main() {
  panel_console_open();

  if (!fixed_setup("Prod ", 0, on_stress_signal)) return 1;
  fio_type = fio_detect_type();
  char line[64];
  module_line(fio_type, line);
  syslog(LOG_INFO, "%s", line);
  PlanStep plan[kPlanSteps];
  const std::size_t n = production_plan(fio_type, plan);
  return fixed_run(std::span<const PlanStep>(plan, n));
}
