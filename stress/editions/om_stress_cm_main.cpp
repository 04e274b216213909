// om_stress_cm: the contract manufacturer's stress run. A fixed plan over
// the serial ports, the synchronous port 5, the battery-backed files, the
// SPI devices and DRAM; one report about nine seconds in, then the end.
#include "fixed.h"

const char* opt_string = kFixedEditionOptions;
char prog_name[32] = "om_stress";

namespace {
constexpr FixedEdition kContract{ReportVariant::contract, true};
}

void on_stress_signal(int signal) { fixed_signal(signal, kContract); }

int main() {
  if (!fixed_setup("Wistel ", 10, on_stress_signal)) return 1;
  return fixed_run(contract_plan());
}
