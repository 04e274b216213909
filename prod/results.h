// The runner's results store: one row of counters per built-in test, each
// test's short list of text lines for its current run, and the three ways a
// test's results are printed (machine block, human table row, panel screen).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int PROD_TESTS = 20;
inline constexpr int RESULT_LINES = 16;
inline constexpr std::size_t RESULT_TEXT_MAX = 80;

struct TestResult {
  std::uint8_t enabled;
  std::int32_t line_count;  // lines in the test's list for the current run
  std::int32_t count;       // runs since start-up
  std::int32_t pass;
  std::int32_t fail;
  float percent;            // pass / count * 100, as of the test's last printed run
  char last_text[120];      // the latest failure text; kept after later passes
};
static_assert(offsetof(TestResult, line_count) == 4);
static_assert(offsetof(TestResult, count) == 8);
static_assert(offsetof(TestResult, percent) == 20);
static_assert(offsetof(TestResult, last_text) == 24);
static_assert(sizeof(TestResult) == 144);

// One slot of a line list: a word that is always 0, then the heap copy of the
// text (null when the slot is empty).
struct ResultLine {
  std::uint32_t zero;
  char* text;
};

using ResultList = std::array<ResultLine, RESULT_LINES>;

extern std::array<TestResult, PROD_TESTS> prod_results;
// Each test's own line list, row = test number - 1.
extern std::array<ResultList, PROD_TESTS> prod_lines;

// The test names in test-number order.
extern const std::array<const char*, PROD_TESTS> prod_test_names;

// The header lines of the human table.
inline constexpr const char* kHumanHeader1 = "TEST NAME   COUNT PASS  FAIL  PERCENT LAST ERROR";
inline constexpr const char* kHumanHeader2 =
    "==========  ===== ===== ===== ======= ==================================";

// Output style from the option variables: human (-h) wins over panel (-f);
// machine otherwise.
enum class ProdStyle : std::uint8_t { machine, human, panel };
ProdStyle prod_style();

// Adds a copy of text to slot line_count of the list: -1 (nothing stored) for
// an empty text, one over 80 characters, a full list or no memory; else 0.
int result_line_add(ResultList* list, int row, const char* text);
// Frees the texts and clears every slot; line_count is left alone. -1 for a
// null list.
int result_lines_free(ResultList* list);
// Prints test `number`'s results in the current style (stdout is flushed
// after). -1 and nothing printed for a number outside 1..20 or a null list.
int results_print(int number, const ResultList* list);

// The human table row of a row (79 characters) into out (at least 80 bytes).
void result_human_row(int row, char* out);

// The routines' reporting, with the text in msg_buf: an information or pass
// line (machine style only), and a failure (into last_text and the list in
// every style).
void prod_info(int row);
void prod_fail(int row);
// Only the failure text into last_text (cut to 119 characters).
void prod_set_last_text(int row);
// The start line "START: Test No. %d: %s" (machine style) after clearing the
// row's line count.
void prod_start(int row);
