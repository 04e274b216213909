/*
 * Keeps one row of counters per test in prod_results and each test's heap-copied text lines in
 * prod_lines, and prints a test's results in the style the option variables pick. A routine writes
 * its text into msg_buf and reports it: prod_start clears the row's line count and adds the start
 * line, prod_info adds lines in machine style only, and prod_fail and prod_set_last_text copy a
 * failure into last_text. results_print then writes the machine block of stored lines, a 79-column
 * human row or the seven panel rows. The texts stay allocated until result_lines_free or until a
 * later add reuses their slot.
 */
#include "results.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "om/options.h"
#include "om/screen.h"
#include "om/testframe.h"

std::array<TestResult, PROD_TESTS> prod_results{};
std::array<ResultList, PROD_TESTS> prod_lines{};

const std::array<const char*, PROD_TESTS> prod_test_names{
    "CPU_OS",   "DRAM",     "SRAM",     "SP1LOOP",  "SP2LOOP", "SP3LOOP",  "SP4LOOP",
    "SP5LOOP",  "SP8LOOP",  "SP1SLOOP", "SP2SLOOP", "SP3SLOOP", "SP5SLOOP", "SP8SLOOP",
    "IOLOOP",   "IOSTATUS", "IOMODES",  "DATAKEY",  "SP3S/5S", "FLASH",
};

namespace {

// The panel screen: pairs of rows (0-based) drawn on panel rows 2 to 8, the
// production set; FLASH fills both halves of the last row.
constexpr std::uint8_t panel_pairs[7][2] = {{1, 2}, {3, 4}, {8, 11}, {13, 14}, {15, 16}, {17, 18}, {19, 19}};

// A row that never ran shows 0 instead of dividing by zero; 2 passes in 3 runs gives 66.67.
void update_percent(TestResult& r) {
  r.percent = r.count == 0 ? 0.0f : static_cast<float>(r.pass) / static_cast<float>(r.count) * 100.0f;
}

// Writes a field at column `at` of the 79-character line; the zero that ends
// it becomes a blank again, so a field that overruns runs into the next one.
template <typename... Args>
void put_field(char* line, int at, const char* format, Args... args) {
  // The limit 80 - at keeps the write inside the 80-byte line; n is the untruncated length, so a
  // cut field gives end >= 79 and leaves snprintf's zero at line[79] as the terminator.
  const int n = std::snprintf(line + at, 80 - static_cast<std::size_t>(at), format, args...);
  const int end = at + n;
  if (n >= 0 && end < 79) line[end] = ' ';
}

}  // namespace

// Checking opt_h first is what makes -h win when -f is also set.
ProdStyle prod_style() {
  if (opt_h != 0) return ProdStyle::human;
  if (opt_f != 0) return ProdStyle::panel;
  return ProdStyle::machine;
}

int result_line_add(ResultList* list, int row, const char* text) {
  if (list == nullptr || row < 0 || row >= PROD_TESTS || text == nullptr) return -1;
  const std::size_t len = std::strlen(text);
  TestResult& r = prod_results[static_cast<std::size_t>(row)];
  // A line_count outside 0..15 counts as a full list, so the slot index below stays in range.
  if (len == 0 || len > RESULT_TEXT_MAX || r.line_count < 0 || r.line_count >= RESULT_LINES) return -1;
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (copy == nullptr) return -1;
  std::memcpy(copy, text, len + 1);
  // The slot comes from the row's line_count, not from the list, so callers must pass the row's
  // own list.
  ResultLine& slot = (*list)[static_cast<std::size_t>(r.line_count)];
  std::free(slot.text);  // a slot left filled by a list nobody freed
  slot = {0, copy};
  ++r.line_count;
  return 0;
}

int result_lines_free(ResultList* list) {
  if (list == nullptr) return -1;
  // Every one of the 16 slots is freed, not only the first line_count, because a slot can keep a
  // text after its row's count was reset.
  for (ResultLine& slot : *list) {
    std::free(slot.text);
    slot = {0, nullptr};
  }
  return 0;
}

void result_human_row(int row, char* out) {
  const TestResult& r = prod_results[static_cast<std::size_t>(row)];
  // Blanking the line first lets each put_field overwrite only its own columns.
  std::memset(out, ' ', 79);
  out[79] = '\0';
  put_field(out, 0, "%s", prod_test_names[static_cast<std::size_t>(row)]);
  put_field(out, 12, "%d", r.count);
  put_field(out, 18, "%d", r.pass);
  put_field(out, 24, "%d", r.fail);
  put_field(out, 30, "%-5.2f", static_cast<double>(r.percent));
  // A row with no passes shows the notice even when last_text holds a failure; the text is cut and
  // padded to 41 characters, from column 38 to column 78.
  put_field(out, 38, "%-41.41s", r.pass == 0 ? "Notice: Verify testing requirement" : r.last_text);
}

int results_print(int number, const ResultList* list) {
  if (number < 1 || number > PROD_TESTS || list == nullptr) return -1;
  const int row = number - 1;
  TestResult& r = prod_results[static_cast<std::size_t>(row)];
  switch (prod_style()) {
    case ProdStyle::machine:
      std::printf("NRESULTS=%d\n", r.line_count);
      // Bounded by RESULT_LINES as well as line_count, and empty slots are skipped.
      for (int i = 0; i < r.line_count && i < RESULT_LINES; ++i)
        if (const char* t = (*list)[static_cast<std::size_t>(i)].text; t != nullptr) std::puts(t);
      std::puts("<DONE>");
      break;
    case ProdStyle::human: {
      // Only the printed row's percent is refreshed, so the panel shows other rows as of their own
      // last print.
      update_percent(r);
      char line[80];
      result_human_row(row, line);
      std::puts(line);
      break;
    }
    case ProdStyle::panel: {
      update_percent(r);
      char text[64];
      for (int k = 0; k < 7; ++k) {
        const TestResult& a = prod_results[panel_pairs[k][0]];
        const TestResult& b = prod_results[panel_pairs[k][1]];
        std::snprintf(text, sizeof text, "%-8.8s %6.2f     %-8.8s %6.2f", prod_test_names[panel_pairs[k][0]],
                      static_cast<double>(a.percent), prod_test_names[panel_pairs[k][1]],
                      static_cast<double>(b.percent));
        scr_print_at(0, 1, static_cast<std::uint8_t>(2 + k), text);
      }
      break;
    }
  }
  // A production script reads the results as each test ends.
  std::fflush(stdout);
  return 0;
}

void prod_info(int row) {
  if (prod_style() == ProdStyle::machine)
    result_line_add(&prod_lines[static_cast<std::size_t>(row)], row, msg_buf.data());
}

void prod_set_last_text(int row) {
  TestResult& r = prod_results[static_cast<std::size_t>(row)];
  // Capped at 119 so the terminator still fits in the 120-byte field.
  const std::size_t n = strnlen(msg_buf.data(), sizeof r.last_text - 1);
  std::memcpy(r.last_text, msg_buf.data(), n);
  r.last_text[n] = '\0';
}

void prod_fail(int row) {
  prod_set_last_text(row);
  // Unlike prod_info, this adds the line in every style.
  result_line_add(&prod_lines[static_cast<std::size_t>(row)], row, msg_buf.data());
}

void prod_start(int row) {
  // The old texts stay in their slots; result_line_add frees each slot's text as it reuses the
  // slot.
  prod_results[static_cast<std::size_t>(row)].line_count = 0;
  std::snprintf(msg_buf.data(), msg_buf.size(), "START: Test No. %d: %s", row + 1,
                prod_test_names[static_cast<std::size_t>(row)]);
  prod_info(row);
}
