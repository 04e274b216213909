// ombrisca: the suite's menu shell on the front panel.
// usage: ombrisca [-S] [-c] [-t] [-T n]
//   -S SPI field-I/O module fitted   -c short key waits   -t terminal mode
// Until the start-up and the main menu are in place, the shell attaches the
// data module, clears the load block and takes the keys of the actions that
// exist: 6 summary test, C continuous run, D load test; control-Z (or 0 in
// terminal mode) ends it.
#include <cstdio>

#include "continuous.h"
#include "loadtest.h"
#include "om/datamod.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/screen.h"

const char* opt_string = "SctT:";
char prog_name[32] = "ombrisca";

int main(int argc, char** argv) {
  spi_mode = 0;
  opt_parse(argc, argv);
  if (int error = dm_attach(&dm_ptr); error != 0) {
    std::printf("Fail: opening data module: %d\n", error);
    return 0;
  }
  dm_ptr->fpApi = fpApi;
  dm_ptr->load_stop = 0;
  dm_ptr->load_hours = 0;
  dm_ptr->load_minutes = 0;
  dm_ptr->load_errors.fill(0);
  dm_ptr->load_running.fill(0);
  dm_ptr->t38_found = spi_mode;

  for (;;) {
    std::fflush(stdout);
    KeyCode key = key_read(-1);
    if (key_input_closed != 0 || key == 0x1a || (key == '0' && opt_terminal != 0)) break;
    if (key == '6') {
      run_summary_test();
    } else if (key_is(key, 'C')) {
      run_continuous();
    } else if (key_is(key, 'D')) {
      load_test_menu();
    }
  }
  dm_detach();
  dm_remove();
  return 0;
}
