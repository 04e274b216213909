// The stress tester's counter segment: one shared record of counters per
// worker, the control values written into its words, and the settings every
// process of the tester keeps its own copy of.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// Control values of a record's pid word. Anything above 0 is a worker's pid.
constexpr std::int32_t WORKER_STOP = -1;    // asks the worker to leave its loop
constexpr std::int32_t WORKER_DONE = -3;    // the worker has left its loop
constexpr std::int32_t WORKER_REAPED = -7;  // the parent has counted it as ended

// Values of a record's pause word.
constexpr std::int32_t PAUSE_RUN = 0;
constexpr std::int32_t PAUSE_REQUEST = 1;
constexpr std::int32_t PAUSE_ACK = 2;

// Record 0 is the parent's; 1..49 are claimed by workers in start order.
constexpr int kCounterRecords = 50;
constexpr int kHistSlots = 8;

// One worker's counters: 29 signed 32-bit words, one writer per word at a
// time. Touch the words of a record that other processes see only through
// word_load/word_store/word_add below.
struct WorkerCounters {
  std::int32_t pid;             // worker pid or a control value above
  std::int32_t port;            // port digit, SPI kind, 6 (keypad), 'B' (SPI FIO loop)
  std::int32_t type_letter;     // 'C', 'N', 'E', 'P', 'S', 'F', 'L', 'Y', 'M', 'D' or 0
  std::int32_t read_count;
  std::int32_t write_count;
  std::int32_t write_snapshot;  // written by the status listing only
  std::int32_t verified;
  std::int32_t error1;
  std::int32_t error2;
  std::int32_t error3;
  std::int32_t hist_index;      // next history slot, 0..7
  std::int32_t hist[2 * kHistSlots];  // pairs (position, value), newest at hist_index - 1
  std::int32_t pause;           // PAUSE_RUN / PAUSE_REQUEST / PAUSE_ACK
  std::int32_t report_id;       // first number of the record's report line
};
static_assert(sizeof(WorkerCounters) == 116);
static_assert(offsetof(WorkerCounters, pid) == 0);
static_assert(offsetof(WorkerCounters, port) == 4);
static_assert(offsetof(WorkerCounters, type_letter) == 8);
static_assert(offsetof(WorkerCounters, read_count) == 12);
static_assert(offsetof(WorkerCounters, write_count) == 16);
static_assert(offsetof(WorkerCounters, write_snapshot) == 20);
static_assert(offsetof(WorkerCounters, verified) == 24);
static_assert(offsetof(WorkerCounters, error1) == 28);
static_assert(offsetof(WorkerCounters, error2) == 32);
static_assert(offsetof(WorkerCounters, error3) == 36);
static_assert(offsetof(WorkerCounters, hist_index) == 40);
static_assert(offsetof(WorkerCounters, hist) == 44);
static_assert(offsetof(WorkerCounters, pause) == 108);
static_assert(offsetof(WorkerCounters, report_id) == 112);

// Shared words are relaxed 32-bit atomics: each has one writer, readers
// accept a slightly stale value but never a torn one.
inline std::int32_t word_load(std::int32_t& word) {
  return std::atomic_ref<std::int32_t>(word).load(std::memory_order_relaxed);
}
inline void word_store(std::int32_t& word, std::int32_t value) {
  std::atomic_ref<std::int32_t>(word).store(value, std::memory_order_relaxed);
}
inline void word_add(std::int32_t& word, std::int32_t delta) {
  std::atomic_ref<std::int32_t>(word).fetch_add(delta, std::memory_order_relaxed);
}
// Stores desired only when the word holds expected; true when it did.
inline bool word_swap_if(std::int32_t& word, std::int32_t expected, std::int32_t desired) {
  return std::atomic_ref<std::int32_t>(word).compare_exchange_strong(
      expected, desired, std::memory_order_relaxed);
}

// Records a mismatch (position, value) in the record's history ring.
void hist_record(WorkerCounters& record, std::int32_t position, std::int32_t value);

// Creates a private segment of n records, attaches it and marks it for
// removal at once, so it goes when the last process holding it ends, on any
// path. Returns its address, or nullptr (with a line on stderr) when the
// segment cannot be created or attached. The records start zeroed.
WorkerCounters* counters_attach(int n);
void counters_detach(WorkerCounters* address);

// Settings and state of the tester. Each process has its own copy after a
// fork; only the records are shared.
extern WorkerCounters* counters;  // the attached segment
extern int worker_index;          // parent: records claimed; worker: its own record
extern int extra_records;         // second records (crossover loop, FIO loop)
extern int process_count;         // worker processes: worker_index - extra_records
extern int port5_owner;           // record that owns serial port 5, 0 when none
extern int frame_len;             // frame length in bytes (32)
extern int tick_seconds;          // LED and timer period (2)
extern int report_seconds;        // seconds between reports (120)
extern int speed_code;            // SpeedCode of asynchronous worker ports (17)
extern int report_countdown;      // seconds to the next report (10)
extern int fio_type;              // field-I/O module type, set by the production edition
extern timeval run_start;         // reference time of the status listing's rates
extern char mac_hex[13];          // first MAC address, 12 lower-case hex digits
extern char stress_ident[256];    // syslog identity
// The HDLC flag is the library's opt_h (lib/om/options.h).
