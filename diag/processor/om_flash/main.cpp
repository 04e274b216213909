// om_flash: checks that a pattern file on the flash file system survives a
// power cycle. A run first verifies and deletes a file an earlier run left
// (MATCH, ERROR or SHORT), then offers to create one: press 1, and switch
// the controller off while "Ready to cycle power..." shows.
// usage: om_flash [-c|-C] [-t|-T]     -c continuous   -t terminal mode
#include <sys/statvfs.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "flash_check.h"
#include "om/keys.h"
#include "om/options.h"
#include "om/os.h"
#include "om/screen.h"
#include "om/testframe.h"

// The option letters are scanned here, not by opt_parse: either case works.
const char* opt_string = "ct";
char prog_name[32] = "om_flash";

namespace {

constexpr const char* kFlashDir = "/opt";
constexpr const char* kFlashFile = "/opt/flash.tst";
constexpr OsTime kPause10s = 0x80000a00;
constexpr OsTime kPause30s = 0x80001e00;

std::span<char, FLASH_BLOCK> block_buf() { return std::span<char, FLASH_BLOCK>(msg_buf.data(), FLASH_BLOCK); }

void scan_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '-') continue;
    const int letter = std::toupper(static_cast<unsigned char>(argv[i][1]));
    if (letter == 'C') ++opt_continuous;
    if (letter == 'T') ++opt_terminal;
  }
}

// A failure in msg_buf: logged and shown on row 8 (or printed); on the panel
// it stays for the full pause.
void show_failure() {
  syslog(LOG_INFO, "%s", msg_buf.data());
  scr_show(1, 8, msg_buf.data());
  if (opt_terminal == 0) key_wait(0, kPause10s);
}

// Deletes the test file; a failure ends the test.
void delete_file() {
  if (const int deleted = os_delete(kFlashFile); deleted != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Error deleting file: %d", deleted);
    show_failure();
    test_exit(opt_continuous);
  }
}

void verify_earlier_file() {
  int fd = -1;
  if (os_open(kFlashFile, 0, &fd) != 0) return;  // none: no verdict
  const FlashVerdict v = flash_verify(fd, block_buf());
  if (opt_terminal != 0)
    std::puts(flash_verdict_line(v));
  else
    scr_print_at(0, 30, 6, flash_verdict_word(v));
  syslog(LOG_INFO, "%s", flash_verdict_line(v));
  os_close(fd);
  delete_file();
}

// Key 1: creates and writes the file. True when it is ready for the power cycle.
bool create_file() {
  int fd = -1;
  if (int error = os_create(kFlashFile, 0, &fd, 0, FLASH_FILE_SIZE); error != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Error creating file: %d", error);
    show_failure();
    test_exit(opt_continuous);
  }
  const int error = flash_write(fd, block_buf());
  os_close(fd);
  if (error != 0) {
    // A file that did not take every block must not be left for the next
    // run to judge.
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: error writing file: %d", error);
    syslog(LOG_INFO, "%s", msg_buf.data());
    scr_show(1, 8, msg_buf.data());
    delete_file();
    return false;
  }
  if (opt_terminal != 0) {
    std::puts("Flash Test File READY");
    std::puts("Ready to cycle power");
  } else {
    scr_print_at(0, 30, 6, "READY");
    scr_print_at(0, 1, 8, "Ready to cycle power...      ");
  }
  sync();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  scan_arguments(argc, argv);
  os_intercept(alarm_handler);
  if (opt_terminal != 0) {
    std::puts("Start: FLASH Test");
  } else {
    scr_print_at(1, 14, 1, "FLASH Test");
    scr_print_at(0, 1, 6, "1) Flash Write Test");
    scr_print_at(0, 1, 8, "Initializing...");
  }

  struct statvfs v {};
  if (statvfs(kFlashDir, &v) != 0) {
    std::snprintf(msg_buf.data(), msg_buf.size(), "Fail: Opening path to %s: %d", kFlashDir, errno);
    syslog(LOG_INFO, "%s", msg_buf.data());
    scr_show(1, 8, msg_buf.data());
    if (opt_terminal == 0) key_wait(opt_continuous, kPause10s);
    test_exit(opt_continuous);
  }
  const long long block = static_cast<long long>(v.f_bsize);
  std::snprintf(msg_buf.data(), msg_buf.size(), "Total FLASH: %lld", static_cast<long long>(v.f_blocks) * block);
  scr_show(1, 3, msg_buf.data());
  std::snprintf(msg_buf.data(), msg_buf.size(), "Free FLASH:  %lld", static_cast<long long>(v.f_bfree) * block);
  scr_show(1, 4, msg_buf.data());

  verify_earlier_file();

  if (opt_terminal != 0)
    std::puts("Press 1 to perform flash file test, any other to exit.");
  else
    scr_print_at(0, 1, 8, "Press a key to continue       ");
  sync();

  bool created = false;
  for (;;) {
    const KeyCode key = key_wait(opt_continuous, kPause30s);
    if (key != '1') break;
    if (opt_terminal != 0)
      std::puts("Creating flash test file...");
    else
      scr_print_at(0, 1, 8, "Creating flash test file...   ");
    if (created) {
      scr_show(1, 8, "Flash test file already exists");
      continue;
    }
    created = create_file();
  }
  if (created) delete_file();

  if (opt_terminal != 0) std::puts("End: FLASH Test");
  test_exit(opt_continuous);
}
