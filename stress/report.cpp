// Report and status listing of the stress tester.
#include "report.h"

#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

namespace {

// The five (or three) history pairs of a line, newest first.
struct HistPairs {
  std::int32_t v[10];
};

// Returns up to count history pairs, newest first, from a ring of eight pairs. It starts at the
// slot just below hist_index and steps backward, wrapping from slot 0 to slot 7. With hist_index 5
// and count 5 it reads slots 4, 3, 2, 1, 0. With hist_index 3 it reads slots 2, 1, 0, 7, 6.
// Entries past 2 * count stay zero because p is value-initialised.
HistPairs hist_pairs(const WorkerCounters& r, int count) {
  HistPairs p{};
  int slot = r.hist_index - 1;
  // A hist_index outside 1..8 has no slot below it, so the walk starts at slot 7. This covers
  // hist_index 0, 9 and -2 alike.
  if (slot < 0 || slot > 7) slot = 7;
  for (int i = 0; i < count; ++i) {
    p.v[2 * i] = r.hist[2 * slot];
    p.v[2 * i + 1] = r.hist[2 * slot + 1];
    slot = slot == 0 ? 7 : slot - 1;
  }
  return p;
}

// A copy of the record taken word by word, so each line is formatted from
// one reading of each word while the worker goes on counting.
WorkerCounters snapshot(const WorkerCounters& shared) {
  // Each 32-bit word is read once through word_load. A field can therefore never be read
  // half-updated, although different fields may come from slightly different moments.
  WorkerCounters r;
  auto* src = reinterpret_cast<std::int32_t*>(const_cast<WorkerCounters*>(&shared));
  auto* dst = reinterpret_cast<std::int32_t*>(&r);
  for (std::size_t i = 0; i < sizeof r / 4; ++i) dst[i] = word_load(src[i]);
  return r;
}

// snprintf returns the length the text would have had. If that does not fit, the buffer holds
// out.size() - 1 characters plus a NUL, and that shorter length is what gets reported. For
// example, n = 300 in a 256-byte buffer gives 255. A negative n or an empty buffer gives 0.
std::size_t clamp_len(int n, std::span<char> out) {
  if (n < 0 || out.empty()) return 0;
  return static_cast<std::size_t>(n) < out.size() ? static_cast<std::size_t>(n) : out.size() - 1;
}

// Only the contract edition tells four SPI kinds apart, with any kind other than 1, 2 or 4 named
// SPI_SEL4. The other editions call kind 1 Datakey and every other kind eeprom.
const char* spi_label(int kind, ReportVariant variant) {
  if (variant != ReportVariant::contract) return kind == 1 ? "Datakey" : "eeprom";
  switch (kind) {
    case 1: return "Datakey";
    case 2: return "EEprom";
    case 4: return "SPI_SEL3";
    default: return "SPI_SEL4";
  }
}

// The line goes in as an argument to "%s", so a '%' inside a report line is never read as a format
// directive.
void emit_syslog(const char* line, void*) { syslog(LOG_INFO, "%s", line); }

void emit_none(const char*, void*) {}

}  // namespace

// Formats one record from a single snapshot and picks the layout by type_letter. Most layouts
// print the five newest history pairs. Fixed-layout types print zeros for the history instead.
std::size_t report_line(const WorkerCounters& shared, ReportVariant variant, std::span<char> out) {
  const WorkerCounters r = snapshot(shared);
  const HistPairs h = hist_pairs(r, 5);
  char* b = out.data();
  std::size_t size = out.size();
  int n = -1;
  switch (r.type_letter) {
    case 'N':
      if (variant == ReportVariant::standard) {
        n = snprintf(b, size, "<LI> %d sp%d loop wrote %d read %d errors %d,%d,%d hist %d,%d %d,%d %d,%d %d,%d %d,%d\n",
                     r.report_id, r.port, r.write_count, r.read_count, r.error2, r.error1, r.error3,
                     h.v[0], h.v[1], h.v[2], h.v[3], h.v[4], h.v[5], h.v[6], h.v[7], h.v[8], h.v[9]);
      } else {
        std::int32_t e2 = r.error2;
        // The unsigned comparison hides only error2 values 0..3. A negative error2 becomes a huge
        // unsigned value, so -1 is still printed as -1.
        if (variant == ReportVariant::contract && static_cast<std::uint32_t>(e2) <= 3) e2 = 0;
        // The loop_third_zero and contract editions print a literal 0 where the standard edition
        // prints error3.
        n = snprintf(b, size, "<LI> %d sp%d loop wrote %d read %d errors %d,%d,0 hist %d,%d %d,%d %d,%d %d,%d %d,%d\n",
                     r.report_id, r.port, r.write_count, r.read_count, e2, r.error1,
                     h.v[0], h.v[1], h.v[2], h.v[3], h.v[4], h.v[5], h.v[6], h.v[7], h.v[8], h.v[9]);
      }
      break;
    case 'E':
      n = snprintf(b, size, "<LI> %d sp%d echo wrote %d read %d errors %d,%d,0 hist %d,%d %d,%d %d,%d %d,%d %d,%d\n",
                   r.report_id, r.port, r.write_count, r.read_count, r.error2, r.error1,
                   h.v[0], h.v[1], h.v[2], h.v[3], h.v[4], h.v[5], h.v[6], h.v[7], h.v[8], h.v[9]);
      break;
    case 'P':
      // write_count fills both the wrote and the verify fields. The error counts come in the order
      // error2, error3, error1.
      n = snprintf(b, size, "<LI> %d sp%d produce wrote %d verify %d errors %d,%d,%d hist 0,0 0,0 0,0 0,0 0,0\n",
                   r.report_id, r.port, r.write_count, r.write_count, r.error2, r.error3, r.error1);
      break;
    case 'C':
      n = snprintf(b, size, "<LI> %d sp%d consume read %d verify %d errors %d,%d,%d hist %d,%d %d,%d %d,%d %d,%d %d,%d\n",
                   r.report_id, r.port, r.read_count, r.verified, r.error2, r.error3, r.error1,
                   h.v[0], h.v[1], h.v[2], h.v[3], h.v[4], h.v[5], h.v[6], h.v[7], h.v[8], h.v[9]);
      break;
    case 'S':
      n = snprintf(b, size, "<LI> %d %s spi wrote %d read %d errors %d,%d,0 hist 0,0 0,0 0,0 0,0 0,0\n",
                   r.report_id, spi_label(r.port, variant), r.write_count, r.read_count, r.error2, r.error1);
      break;
    case 'F':
      // The value under "read" on this line is verified, not read_count.
      n = snprintf(b, size, "<LI> %d FIOloop sp%ds wrote %d read %d errors %d,%d,%d hist %d,%d %d,%d %d,%d %d,%d %d,%d\n",
                   r.report_id, r.port, r.write_count, r.verified, r.error2, r.error3, r.error1,
                   h.v[0], h.v[1], h.v[2], h.v[3], h.v[4], h.v[5], h.v[6], h.v[7], h.v[8], h.v[9]);
      break;
    case 'L':
      // The port holds a character code and is printed with %c. A port of 0 therefore writes a NUL
      // byte into the middle of the line.
      n = snprintf(b, size, "<LI> %d SpiFIOloop sp%cs wrote %d read %d errors %d,%d,0 hist %d,%d %d,%d %d,%d %d,%d %d,%d\n",
                   r.report_id, static_cast<char>(r.port), r.write_count, r.read_count, r.error2, r.error3,
                   h.v[0], h.v[1], h.v[2], h.v[3], h.v[4], h.v[5], h.v[6], h.v[7], h.v[8], h.v[9]);
      break;
    case 'Y':
      n = snprintf(b, size, "<LI> %d filesys opt wrote %d read %d errors %d,0,0 hist 0,0 0,0 0,0 0,0 0,0\n",
                   r.report_id, r.write_count, r.read_count, r.error1);
      break;
    case 'M':
      n = snprintf(b, size, "<LI> %d bbsram file_copy wrote %d read %d errors %d,0,0 hist 0,0 0,0 0,0 0,0 0,0\n",
                   r.report_id, r.write_count, r.read_count, r.error1);
      break;
    case 'D':
      // read_count is shown as the alloc count and write_count as the test count.
      n = snprintf(b, size, "<LI> %d dram user alloc %d test %d errors %d,0,0 hist 0,0 0,0 0,0 0,0 0,0\n",
                   r.report_id, r.read_count, r.write_count, r.error1);
      break;
    default:
      // Types without a report line, such as 0 or the keypad, write nothing and return 0.
      return 0;
  }
  return clamp_len(n, out);
}

// Record 0 is never reported; the loop starts at 1. A null counters pointer or zero records still
// produces the two framing lines. Records whose line has length 0 are skipped.
void report_lines(ReportVariant variant, void (*emit)(const char*, void*), void* context) {
  // A null callback is swapped for emit_none, so the walk over the records still runs safely.
  if (emit == nullptr) emit = emit_none;
  emit("<OL>", context);
  char line[256];
  int records = process_count + extra_records;
  // The cap keeps every index i no greater than kCounterRecords - 1.
  if (records > kCounterRecords - 1) records = kCounterRecords - 1;
  for (int i = 1; counters != nullptr && i <= records; ++i)
    if (report_line(counters[i], variant, line) > 0) emit(line, context);
  emit("</OL><P>", context);
}

void report_log(ReportVariant variant) {
  sigset_t held, previous;
  sigemptyset(&held);
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT, SIGTERM, SIGTSTP}) sigaddset(&held, sig);
  // The handled signals stay blocked for the whole report. The previous mask is then restored
  // exactly, not simply cleared.
  sigprocmask(SIG_BLOCK, &held, &previous);
  report_lines(variant, emit_syslog, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

std::size_t status_line(const WorkerCounters& shared, const timeval& start, const timeval& now,
                        std::span<char> out) {
  const WorkerCounters r = snapshot(shared);
  // The reads since the last listing, computed in unsigned arithmetic. If verified is above
  // read_count the value wraps: 11 - 14 gives 4294967293.
  const std::uint32_t fresh = static_cast<std::uint32_t>(r.read_count) - static_cast<std::uint32_t>(r.verified);
  // Only whole seconds are counted, so a start and now within the same second give 0 seconds and a
  // tenfold of 0.
  const std::uint32_t seconds = static_cast<std::uint32_t>(now.tv_sec - start.tv_sec);
  const long tenfold = seconds == 0 ? 0 : static_cast<long>(fresh * 10u / seconds);
  char* b = out.data();
  std::size_t size = out.size();
  int n = -1;
  switch (r.type_letter) {
    case 'E':
      n = snprintf(b, size, "\nsp%d, pid %4d echo   , wrote %08x, read %08x, errors %04x", r.port, r.pid,
                   r.write_count, r.read_count, r.error1);
      break;
    case 'P':
      n = snprintf(b, size, "\nsp%d, pid %4d produce, wrote %08x, errors %04x", r.port, r.pid, r.write_count,
                   r.error1);
      break;
    case 'C': {
      // The seconds and microseconds differences are combined, so a negative microsecond part is
      // fine. From 1000.5 s to 1002.5 s this gives 2000 ms.
      const std::int32_t ms = static_cast<std::int32_t>(
          static_cast<std::int32_t>(now.tv_sec - start.tv_sec) * 1000 +
          static_cast<std::int32_t>(now.tv_usec - start.tv_usec) / 1000);
      // The product is taken in 64 bits. For example, 4294967293 × 10000 / 2000 = 21474836465. Any
      // interval under 1 ms, such as 400 µs, prints 0.
      const long long rate =
          ms < 1 ? 0 : static_cast<long long>(std::uint64_t{fresh} * 10000u / static_cast<std::uint64_t>(ms));
      n = snprintf(b, size, "\nsp%d, pid %4d consume,               , read %08x, errors %04x    %6lld bps",
                   r.port, r.pid, r.read_count, r.error1, rate);
      break;
    }
    case 'S':
      n = snprintf(b, size, "\n    pid %4d spi %s, wrote %08x, read %08x, errors %04x", r.pid,
                   r.port == 1 ? "key" : "rom", r.write_count, r.read_count, r.error1);
      break;
    case 'F':
    case 'L': {
      // The F and L lines show three history pairs instead of five.
      const HistPairs h = hist_pairs(r, 3);
      const char* form = r.type_letter == 'F'
                             ? "\nsp%ds,pid %4d FIOloop, wrote %08x, read %08x, errors %02x %02x[%02d %02d][%02d %02d][%02d %02d]"
                             : "\nsp%cs,pid %4d SpiFIOloop, wrote %08x, read %08x, errors %02x %02x[%02d %02d][%02d %02d][%02d %02d]";
      // Only the port's conversion differs between the two lines: %d for F and %c for L. Error2
      // and error3 are printed as two-digit hex.
      if (r.type_letter == 'F')
        n = snprintf(b, size, form, r.port, r.pid, r.write_count, r.read_count, r.error2, r.error3, h.v[0],
                     h.v[1], h.v[2], h.v[3], h.v[4], h.v[5]);
      else
        n = snprintf(b, size, form, static_cast<char>(r.port), r.pid, r.write_count, r.read_count, r.error2,
                     r.error3, h.v[0], h.v[1], h.v[2], h.v[3], h.v[4], h.v[5]);
      break;
    }
    case 'Y':
      // As an example, a fresh count of 30 over 3 whole seconds gives a tenfold of 300 / 3 = 100.
      n = snprintf(b, size, "\n     pid %4d filesys, wrote %08x, read %08x, errors %04x    %6ld ", r.pid,
                   r.write_count, r.read_count, r.error1, tenfold);
      break;
    case 'M':
      // The file-copy line shows the whole seconds elapsed instead of a rate.
      n = snprintf(b, size, "\n     pid %4d file copy,  read %08x, errors %04x    %6ld ", r.pid, r.read_count,
                   r.error1, static_cast<long>(now.tv_sec - start.tv_sec));
      break;
    case 'D':
      n = snprintf(b, size, "\n     pid %4d dram   , alloc %08x, test %08x, errors %04x    %6ld ", r.pid,
                   r.read_count, r.write_count, r.error1, tenfold);
      break;
    default:
      return 0;
  }
  return clamp_len(n, out);
}

// Each line is written at offset used. clamp_len keeps every line below its subspan's size, so
// used stays at most out.size() - 1 and out[used] is always in range.
std::size_t status_text(const timeval& now, std::span<char> out) {
  if (out.empty()) return 0;
  std::size_t used = 0;
  // Only process_count records are listed, unlike report_lines, which also adds extra_records.
  int records = process_count;
  if (records > kCounterRecords - 1) records = kCounterRecords - 1;
  for (int i = 1; counters != nullptr && i <= records; ++i) {
    WorkerCounters& r = counters[i];
    used += status_line(r, run_start, now, out.subspan(used));
    // The line is formatted before this reset, so it reads the reads since the previous listing.
    // Copying read_count into verified afterwards makes the next listing count from this point.
    word_store(r.verified, word_load(r.read_count));
    word_store(r.write_snapshot, word_load(r.write_count));
  }
  // Moving run_start makes the next listing's rates cover only the time since this one.
  run_start = now;
  // The closing newline is added only when a byte is still left for the terminating NUL. The NUL
  // is not counted in the returned length.
  if (used + 1 < out.size()) out[used++] = '\n';
  out[used] = '\0';
  return used;
}

void status_print() {
  // A static buffer sized for 49 lines of at most 128 bytes, plus the final newline and the NUL.
  static char text[kStatusTextSize];
  timeval now{};
  gettimeofday(&now, nullptr);
  std::size_t n = status_text(now, text);
  if (write(1, text, n) < 0) {
    // Nothing to do: the listing is the last thing the run prints.
  }
}
