// om_prod: the production test runner. Runs a selection of its twenty built-in
// tests once or in a loop, reporting each as a machine block, a human table
// row or a panel percentage screen. Exit status always 0.
// usage: om_prod [-a] [-i] [-h] [-f] [-t] [-P] [-p] [-T n] [-S] [unit-name]
//   -a all tests   -i loop until '*'   -h human table   -f panel screen (loop,
//   production set)   -t terminal mode: without -a, -T or a unit name the
//   production set in a loop, human table
//   -T n test n only   -S SPI field I/O   unit-name: the production set in a
//   loop, human table headed by the name
#include <syslog.h>

#include <cstdio>

#include "om/options.h"
#include "om/os.h"
#include "om/testframe.h"
#include "prod.h"
#include "runner.h"

const char* opt_string = kProdOptions;
char prog_name[32] = "om_prod";

int main(int argc, char** argv) {
  const int first_operand = opt_parse(argc, argv);
  static char ident[32];
  std::snprintf(ident, sizeof ident, "om_prod %d ", static_cast<int>(spi_mode));
  openlog(ident, 0, LOG_USER);
  if (!prod_select(prod_tests, argc, argv, first_operand)) {
    prod_usage();
    test_exit(0);
  }
  os_intercept(prod_alarm_handler);
  prod_reset_counters();
  prod_run(prod_tests, prod_key_poll);
  test_exit(0);
}
