/*
 * Turns the standard edition's options into workers as getopt reads them, so workers start in
 * command-line order and each start's report id is set right after it. Port 5 goes to the first
 * -C5 or -F; once it is owned, later -C3, -C5 and -F are skipped. Crossed loops and the FIO loop
 * each take a second counter record, counted in extra_records, which main subtracts from
 * worker_index to get the process count.
 */
#include "standard.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "counters.h"
#include "edition.h"
#include "om/options.h"
#include "serial.h"

namespace {

// Record 0 is what a failed start returns, so nothing is written for it.
void set_id(int record, int id) {
  if (record > 0) word_store(counters[record].report_id, id);
}

// -C: ports 3 and 5 only while nobody owns port 5; 5 then owns it.
void option_consume(const char* port) {
  const long n = atol(port);
  if ((n == 3 || n == 5) && port5_owner != 0) return;
  const int record = work_start(Work::consume, port, nullptr, 0);
  pause_ms(50);
  if (record == 0) return;
  if (n == 5) port5_owner = record;
  // Report ids by port: -C1 gets 3, -C2 2, -C3 0, -C5 1, any other port 4.
  int id = 4;
  switch (n) {
    case 1: id = 3; break;
    case 2: id = 2; break;
    case 3: id = 0; break;
    case 5: id = 1; break;
    default: break;
  }
  set_id(record, id);
}

void option_loop(const char* arg) {
  // Only the first two characters count: "28" loops port 2 to 8, and a single "8" loops port 8 to
  // itself.
  const char x[2] = {arg[0], 0};
  const char y[2] = {arg[0] != 0 && arg[1] != 0 ? arg[1] : arg[0], 0};
  const int record = work_start(Work::loop, x, y, 0, pattern_random_frames);
  pause_ms(50);
  if (record == 0) return;
  // A crossed loop uses a second record, counted so main leaves it out of process_count.
  if (x[0] != y[0]) ++extra_records;
  // The id goes to the last record claimed, which for a crossed pair is the second.
  set_id(worker_index, 5);
}

void option_fio() {
  if (port5_owner != 0) return;
  const int record = work_start(Work::fio_loop, "5", nullptr, 0);
  if (record == 0) return;
  // The owner is the second of the two records the FIO loop claims; id 10 goes to the first and 1
  // to the second.
  port5_owner = worker_index;
  ++extra_records;
  set_id(record, 10);
  set_id(record + 1, 1);
}

}  // namespace

void options_run(int argc, char** argv) {
  // getopt sees at most kStressMaxArgs (48) arguments after the program name; the rest are
  // ignored.
  const int count = std::min(argc, kStressMaxArgs + 1);
  int c;
  while ((c = getopt(count, argv, kStressOptions)) != -1) {
    switch (c) {
      // Each -h flips the flag, so -h -h turns it off again.
      case 'h': opt_h = opt_h != 0 ? 0 : 1; break;
      case 'b': speed_code = baud_to_speed_code(static_cast<int>(atol(optarg))); break;
      case 'd': tick_seconds = static_cast<int>(atol(optarg)); break;
      case 'f': frame_len = static_cast<int>(std::clamp(atol(optarg), 0L, 512L)); break;
      case 'l': report_seconds = static_cast<int>(atol(optarg)); break;
      case 'I':
        strncpy(stress_ident, optarg, sizeof stress_ident - 1);
        stress_ident[sizeof stress_ident - 1] = 0;
        break;
      case 'C': option_consume(optarg); break;
      case 'P': start_produce_for_port(1, 0, optarg, pattern_paren); break;
      case 'E': option_loop(optarg); break;
      case 'F': option_fio(); break;
      case 'L': set_id(work_start(Work::spi_fio_loop, "/dev/manufacturer", nullptr, 0), 9); break;
      case 'S': {
        const int kind = static_cast<int>(atol(optarg));
        // -S1 gets report id 6, any other kind 7.
        set_id(work_start(Work::spi_device, nullptr, nullptr, kind), kind == 1 ? 6 : 7);
        break;
      }
      case 'D': {
        const int record = work_start(Work::dram, nullptr, nullptr, 0);
        pause_ms(50);
        set_id(record, 8);
        break;
      }
      case 'Y': set_id(work_start(Work::filesys, optarg, nullptr, 0), 11); break;
      case 'M': set_id(work_start(Work::file_copy, optarg, nullptr, 0), 5); break;
      case 'K': work_start(Work::keypad, nullptr, nullptr, 0); break;
      default: break;  // -e, -i and getopt's own complaints
    }
  }
}
