/*
 * Builds the two fixed plans, starts them, and holds the helpers those editions share.
 * production_plan filters one table by the module's mask bit into the caller's array,
 * contract_plan hands out another table unchanged, and plan_run starts either one step by step
 * through work_start, writing report ids into the shared counter records. The letter-run verifier
 * keeps its run position in one file-scope variable across calls, so a new stream needs
 * letter_runs_reset first. status_format reads the same counter records, 1 to worker_index, to
 * build fixed-width status text.
 */
#include "plans.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "counters.h"
#include "om/nethelp.h"
#include "report.h"

namespace {

// Module types as plan mask bits.
constexpr std::uint8_t kNone = 1, k2A = 2, k8 = 4, kT30 = 8, kOther = 16;
constexpr std::uint8_t kAll = kNone | k2A | k8 | kT30 | kOther;
constexpr std::uint8_t kWired = kNone | k2A | k8;  // modules on the synchronous link

// Types other than 0, 1, 2 and 219 all share kOther, so for example type 220 selects the same rows
// as any other unknown module.
std::uint8_t module_bit(int type) {
  switch (type) {
    case 0: return kNone;
    case 1: return k2A;
    case 2: return k8;
    case 219: return kT30;
    default: return kOther;
  }
}

// A plan step with the set of module types it applies to; production_plan copies only the step.
struct ProductionRow {
  std::uint8_t modules;
  PlanStep step;
};

constexpr const char* kCopyFiles = ":/r0/tst0:/r0/tst1:10";

// Rows in start order. At most twelve rows match any one bit (types 1 and 2), eleven for T30, so
// the 16-slot kPlanSteps limit is not reached with these rows.
constexpr ProductionRow kProduction[] = {
    {kWired, {Work::fio_responder, "3", nullptr, 0, 0, -1, true, false}},
    // The T30 module's serial block: port 1 looped at 9600 bit/s, 2 and 8
    // crossed, the synchronous port 5 looped in HDLC.
    {kT30, {Work::loop, "1", "1", 0, 3, -1, true, false}},
    {kT30, {Work::consume, "2", nullptr, 0, 2, -1, true, false}},
    {kT30, {Work::consume, "8", nullptr, 0, 4, -1, true, false}},
    {kT30, {Work::produce, "2", nullptr, 0, 4, -1, true, false}},
    {kT30, {Work::produce, "8", nullptr, 0, 2, -1, true, false}},
    {kT30, {Work::loop_hdlc, "5", nullptr, 0, 1, -1, true, false}},
    // Every other module: ports 1 and 2 crossed, port 8 looped.
    {kAll & ~kT30, {Work::consume, "2", nullptr, 0, 2, -1, true, false}},
    {kAll & ~kT30, {Work::consume, "1", nullptr, 0, 3, -1, true, false}},
    {kAll & ~kT30, {Work::produce, "1", nullptr, 0, 2, -1, true, false}},
    {kAll & ~kT30, {Work::produce, "2", nullptr, 0, 3, -1, true, false}},
    {kAll & ~kT30, {Work::loop, "8", "8", 0, 4, -1, true, false}},
    {kAll, {Work::file_copy, kCopyFiles, nullptr, 0, 5, -1, true, false}},
    {k2A | k8 | kOther, {Work::spi_device, nullptr, nullptr, 1, 6, -1, true, false}},
    {kAll & ~kNone, {Work::spi_device, nullptr, nullptr, 2, 7, -1, true, false}},
    {kAll, {Work::dram, nullptr, nullptr, 0, 8, -1, true, false}},
    {kT30, {Work::spi_fio_loop, "/dev/manufacturer", nullptr, 0, 9, -1, false, false}},
    {kWired, {Work::fio_loop, "5", nullptr, 0, 10, 1, false, false}},
    {kAll, {Work::keypad, nullptr, nullptr, 0, -1, -1, false, false}},
};

// These steps never depend on the module. The serial steps use pattern_zeros, and the crossed loop
// of ports 1 and 2 gives its way back report id 12 through second_id.
constexpr PlanStep kContract[] = {
    {Work::loop_hdlc, "5", nullptr, 0, 55, -1, true, true},
    {Work::set_speed, nullptr, nullptr, 15, -1, -1, false, false},
    {Work::loop, "1", "2", 0, 12, 12, true, true},
    {Work::loop, "8", "8", 0, 38, -1, true, true},
    {Work::loop, "6", "6", 0, 66, -1, true, true},
    {Work::file_copy, kCopyFiles, nullptr, 0, 5, -1, true, false},
    {Work::spi_device, nullptr, nullptr, 1, 6, -1, true, false},
    {Work::spi_device, nullptr, nullptr, 2, 7, -1, true, false},
    {Work::spi_device, nullptr, nullptr, 4, 94, -1, true, false},
    {Work::spi_device, nullptr, nullptr, 8, 98, -1, true, false},
    {Work::dram, nullptr, nullptr, 0, 8, -1, true, false},
};

// Where check_letter_runs stands in the stream.
struct LetterRun {
  std::uint8_t letter;  // 0: no run seen yet
  int position;         // bytes of the current run seen
};
// One state for the whole process: every call of check_letter_runs reads and moves it.
LetterRun letter_run{};

}  // namespace

// The n < out.size() test stops copying at the array's end; the count returned is how many leading
// entries of out are valid.
std::size_t production_plan(int module_type, std::span<PlanStep, kPlanSteps> out) {
  std::size_t n = 0;
  const std::uint8_t bit = module_bit(module_type);
  for (const ProductionRow& row : kProduction)
    if ((row.modules & bit) != 0 && n < out.size()) out[n++] = row.step;
  return n;
}

std::span<const PlanStep> contract_plan() { return kContract; }

int plan_run(std::span<const PlanStep> plan) {
  for (const PlanStep& s : plan) {
    // A record of 0 means the start failed; then no counter is written, but the settle pause still
    // happens.
    const int record =
        work_start(s.work, s.arg, s.y, s.number, s.zeros ? pattern_zeros : pattern_paren);
    if (record != 0) {
      if (s.work == Work::fio_responder) word_store(counters[record].type_letter, 'C');
      if (s.report_id >= 0) word_store(counters[record].report_id, s.report_id);
      // A second record exists only when work_start claimed more than one, which shows as
      // worker_index past the returned record; otherwise second_id is dropped.
      if (s.second_id >= 0 && worker_index > record)
        word_store(counters[record + 1].report_id, s.second_id);
    }
    if (s.settle) pause_ms(5);
  }
  return worker_index;
}

std::size_t module_line(int module_type, std::span<char> out) {
  int n;
  switch (module_type) {
    case 1: n = snprintf(out.data(), out.size(), "Found a 2070-2A FIO\n"); break;
    case 2: n = snprintf(out.data(), out.size(), "Found a 2070-8 FIO\n"); break;
    case 219: n = snprintf(out.data(), out.size(), "Found a T30 Series spiFIO\n"); break;
    // Type 0, and any type without its own line, lands here with its value printed in hex.
    default:
      n = snprintf(out.data(), out.size(), "Found NO SORT of FIO %x\n",
                   static_cast<unsigned>(module_type));
      break;
  }
  if (n < 0 || out.empty()) return 0;
  // snprintf returns the untruncated length, so the result is capped at what was written: a
  // 10-byte buffer gives at most 9.
  return std::min<std::size_t>(static_cast<std::size_t>(n), out.size() - 1);
}

int pattern_zeros(const std::uint8_t* received, std::uint8_t* frame, int length) {
  // With no received bytes it builds a frame instead: 95 '0' characters, returning that length.
  if (received == nullptr) {
    std::fill_n(frame, 95, '0');
    return 95;
  }
  // Only the first 512 bytes are checked; the 1-based position of the first byte that is not '0'
  // is returned, so "00x" gives 3 and an all-'0' frame gives 0.
  const int n = std::min(length, 512);
  for (int i = 0; i < n; ++i)
    if (received[i] != '0') return i + 1;
  return 0;
}

int check_letter_runs(const std::uint8_t* received, std::uint8_t*, int length) {
  if (received == nullptr) return 0;  // it makes no frames
  // A frame_len of 0 or less is taken as runs of one byte.
  const int run = std::max(frame_len, 1);
  // earlier is the error1 already counted for this worker, so the hex-dump spacing carries across
  // calls.
  const std::int32_t earlier = counters != nullptr ? word_load(counters[worker_index].error1) : 0;
  int violations = 0;
  for (int i = 0; i < length; ++i) {
    const std::uint8_t b = received[i];
    bool good;
    // At a run boundary the byte may be the next letter or 'a'; the very first byte may be any of
    // 'a' to 'p'. With frame_len 3, "aaab" passes: the fourth byte comes at position 3 and 'b'
    // follows 'a'.
    if (letter_run.position == 0 || letter_run.position >= run) {
      const std::uint8_t l = letter_run.letter;
      // 'p', and any letter outside 'a' to 'o', is followed by 'a'.
      const std::uint8_t next = l >= 'a' && l < 'p' ? static_cast<std::uint8_t>(l + 1) : 'a';
      good = l == 0 ? b >= 'a' && b <= 'p' : b == next || b == 'a';
      // Position 0 sends a boundary byte to the new-run path below, good or bad.
      letter_run.position = 0;
    } else {
      good = b == letter_run.letter;
    }
    if (good && letter_run.position != 0) {
      ++letter_run.position;
      continue;
    }
    // A new run, or a bad byte: the run starts again at it, so one slip
    // counts once.
    letter_run.letter = b;
    letter_run.position = 1;
    if (good) continue;
    ++violations;
    // Dumps at the 1st, 17th, 33rd violation counted with earlier: with earlier 16, the first slip
    // here makes 17, which dumps.
    if ((earlier + violations) % 16 == 1) hex_dump(received, std::min(length, 512));
  }
  return violations;
}

void letter_runs_reset() { letter_run = LetterRun{}; }

// Each line takes exactly 80 characters, so out holds (size - 1) / 80 lines: kStatusFormatSize,
// 3921 bytes, takes 49 lines in 3920 and the terminator in the last byte.
std::size_t status_format(const timeval& now, std::span<char> out) {
  if (out.empty()) return 0;
  std::size_t used = 0;
  char line[160];
  for (int r = 1; r <= worker_index; ++r) {
    std::size_t n = status_line(counters[r], run_start, now, line);
    // A record whose status_line is empty takes no space.
    if (n == 0) continue;
    const char* text = line;
    if (text[0] == '\n') ++text, --n;
    n = std::min<std::size_t>(n, 80);
    // Stopping once used + 80 reaches the size keeps one byte free for the terminator written
    // after the loop.
    if (used + 80 >= out.size()) break;
    std::memcpy(out.data() + used, text, n);
    std::memset(out.data() + used + n, ' ', 80 - n);
    used += 80;
  }
  out[used] = 0;
  return used;
}
