// The stress tester's syslog report and its end-of-run status listing. The
// texts are built by formatters writing into caller buffers (unit-tested
// byte for byte); report_log and status_print are the thin writers.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <span>

#include "counters.h"

// The report's lines differ slightly between the editions.
enum class ReportVariant {
  standard,           // om_stress
  loop_third_zero,    // production: the loop line's third error count is 0
  contract,           // contract manufacturer: loop error2 <= 3 shows 0, own SPI labels
};

// The report line of one record ("<LI> ...\n"), by its type letter; returns
// its length, or 0 when the type has no line. A line may hold a NUL byte (an
// SPI FIO loop whose device never opened): a C-string reader stops there.
std::size_t report_line(const WorkerCounters& record, ReportVariant variant, std::span<char> out);

// Hands every line of one report to emit in order: "<OL>", the line of each
// record 1 .. process_count + extra_records that has one, "</OL><P>".
void report_lines(ReportVariant variant, void (*emit)(const char* line, void* context),
                  void* context);

// Writes the report to syslog (LOG_INFO, "%s"), one record per line. The
// tester's handled signals are held while it writes, so a report started
// from a signal handler never lands inside another.
void report_log(ReportVariant variant = ReportVariant::standard);

// The status listing's line of one record, starting with its "\n"; rates
// over the time from start to now. Returns its length, 0 for types without a
// line (N, keypad). Reads read_count against verified, as the listing left it.
std::size_t status_line(const WorkerCounters& record, const timeval& start, const timeval& now,
                        std::span<char> out);

// Builds the whole listing for records 1 .. process_count: each record's line,
// then verified = read_count and write_snapshot = write_count of every one of
// them, run_start = now, and a final "\n". Returns the text's length
// (truncated to out). 49 lines fit in kStatusTextSize.
constexpr std::size_t kStatusTextSize = 49 * 128 + 2;
std::size_t status_text(const timeval& now, std::span<char> out);

// status_text at the current time of day, written to standard output with one
// write call.
void status_print();
