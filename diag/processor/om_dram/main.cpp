// om_dram: maps 64 KiB blocks until three quarters of the memory that was
// free is taken (never more than three quarters of all of it), writes and
// checks a byte pattern in each block, and frees them all. "Pass: DRAM Test"
// (logged) or a failure line.
// usage: om_dram [-c] [-t] [-p]     -c continuous   -t terminal mode   (-p: no effect)
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "om/dram.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

const char* opt_string = "ctp";
char prog_name[32] = "om_dram";

namespace {

constexpr OsTime kPause30s = 0x80001e00;

void show_hex(std::uint8_t row, const char* label, std::uint32_t value) {
  std::snprintf(msg_buf.data(), msg_buf.size(), "%s%8x", label, static_cast<unsigned>(value));
  scr_show(1, row, msg_buf.data());
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  if (opt_terminal != 0)
    std::puts("Start: DRAM Test");
  else
    scr_print_at(1, 15, 1, "DRAM Test");

  std::uint32_t total = 0, free_bytes = 0;
  os_mem_info(0, 0, 0, 0, 0, &total, &free_bytes);
  show_hex(3, "Total DRAM: ", total);
  show_hex(4, "Free DRAM:  ", free_bytes);
  // Blocks come a page at a time from one address space.
  show_hex(5, "Min Alloc:  ", static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE)));
  show_hex(6, "Num Segs:   ", 1);

  const DramResult result = dram_run(total, free_bytes, DramMemory{os_mem_request, os_mem_return});
  dram_result_text(result, total, msg_buf);
  syslog(LOG_INFO, "%s", msg_buf.data());
  scr_show(1, 8, msg_buf.data());
  // A failed run ends at once; a pass waits for a key on the panel.
  if (result.verdict == DramVerdict::complete && opt_terminal == 0) key_wait(opt_continuous, kPause30s);
  test_exit(opt_continuous);
}
