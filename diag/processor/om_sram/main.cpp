// om_sram: fills the battery-backed file system with a known pattern, reads
// it back and deletes the file. A pass: bytes were written and every one was
// read back intact ("Pass: SRAM Test", logged); a failure line otherwise, also
// when there was no room to write anything.
// usage: om_sram [-c] [-t]     -c continuous   -t terminal mode
#include <syslog.h>
#include <unistd.h>

#include <cstdio>

#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"
#include "sram_check.h"

const char* opt_string = "ct";
char prog_name[32] = "om_sram";

namespace {

constexpr OsTime kPause2s = 0x80000200;
constexpr OsTime kPause10s = 0x80000a00;
constexpr OsTime kPause30s = 0x80001e00;

void show(std::uint8_t row) { scr_show(1, row, msg_buf.data()); }

void log_result() { syslog(LOG_INFO, "%s", msg_buf.data()); }

// A failure that ends the test: logged, shown for the full pause on the panel.
[[noreturn]] void end_with_failure() {
  log_result();
  show(8);
  if (opt_terminal == 0) key_wait(0, kPause10s);
  test_exit(opt_continuous);
}

}  // namespace

int main(int argc, char** argv) {
  opt_parse(argc, argv);
  os_intercept(alarm_handler);
  if (opt_terminal != 0)
    std::puts("Start: SRAM Test");
  else
    scr_print_at(1, 15, 1, "SRAM Test");

  const SramFs fs = sram_find_fs("/r0", "/r0/sram.tst", "/sram", "/sram/sram.tst");
  if (fs.error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Error getting path options: %d", fs.error);
    log_result();
    show(8);
    sleep_ticks(kPause2s);
    test_exit(opt_continuous);
  }
  std::snprintf(msg_buf.data(), msg_buf.size(), "Total SRAM: %lld", static_cast<long long>(fs.total));
  show(3);
  std::snprintf(msg_buf.data(), msg_buf.size(), "Free SRAM:  %lld", static_cast<long long>(fs.free));
  show(4);

  int fd = -1;
  int error = os_create(fs.file, 0, &fd, 0, 0);
  if (error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Error creating SRAM file: %d", error);
    end_with_failure();
  }
  std::int64_t written = 0;
  const int write_error = sram_fill(fd, fs.limit, &written);
  if (write_error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: error writing file: %d", write_error);
    log_result();
    show(8);
  }
  os_close(fd);
  sync();
  std::snprintf(msg_buf.data(), msg_buf.size(), "%lld bytes written to SRAM file", static_cast<long long>(written));
  show(5);

  if ((error = os_open(fs.file, 0, &fd)) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Error opening SRAM file: %d", error);
    end_with_failure();
  }
  const SramCheck check = sram_verify(fd, fs.limit);
  if (check.verdict != SramVerdict::done) {
    sram_check_text(check, msg_buf);
    log_result();
    if (check.verdict == SramVerdict::mismatch && opt_terminal != 0) {
      std::puts("Fail: validating file.");
    } else {
      show(8);
      if (check.verdict == SramVerdict::mismatch) key_wait(0, kPause10s);
    }
  }
  os_close(fd);
  if (check.verdict == SramVerdict::done) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "%lld bytes verified from SRAM file",
                  static_cast<long long>(check.verified));
    show(6);
  }

  if (const int deleted = os_delete(fs.file); deleted != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Error deleting file: %d", deleted);
    end_with_failure();
  }

  const SramOutcome outcome = sram_outcome(write_error, written, check);
  if (outcome == SramOutcome::no_room || outcome == SramOutcome::short_read) {
    sram_outcome_text(outcome, fs, written, check, msg_buf);
    end_with_failure();
  }
  if (outcome == SramOutcome::pass) {
    syslog(LOG_INFO, "Pass: SRAM Test");
    if (opt_terminal != 0)
      std::puts("Pass: SRAM Test");
    else
      scr_print_at(0, 1, 8, "Pass: SRAM Test                 ");
  }
  key_wait(opt_continuous, kPause30s);
  test_exit(opt_continuous);
}
