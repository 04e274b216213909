// A stress worker's life cycle, the parent's table of the workers it forked,
// the reap routine and the kill list, and the process-wide set-up that every
// edition shares (signal handlers, MAC address).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "counters.h"

// The most worker processes one parent forks (one per worker record).
constexpr int kMaxWorkers = kCounterRecords - 1;

// One worker the parent forked: its pid and its records (a crossover loop or
// the FIO loop has two, first_record and first_record + 1).
struct ForkedWorker {
  pid_t pid;
  int first_record;
  int record_count;
  bool reaped;
};
extern ForkedWorker forked_workers[kMaxWorkers];
extern int forked_count;

// Starts a worker (every start_* calls this first). Claims record_count
// records after worker_index and sets their type letter. Then:
// - pid_in != 0: no process starts; returns pid_in.
// - otherwise forks. The parent stores the child's pid in its table and in
//   the records (over 0 only) and returns it; the child gets 0 back, with
//   worker_index its (last) record, its pid in its records, an empty signal
//   mask, SIGKILL when the parent dies, and its pages locked when the system
//   allows it.
// A start that would claim past record 49 claims nothing and returns -1; a
// failed fork writes a line on stderr, marks its records WORKER_REAPED and
// returns -1. *first_record gets the first claimed record (0 when none).
// second_letter, when not -1, is the second record's type letter instead.
// port, when not 0, goes into the claimed records' port word with the type
// letter, for a worker whose report line is named by it from the start (the
// SPI device kind): a report written before the child first runs must not
// find it 0 and name another kind.
int worker_begin(int pid_in, int type_letter, int record_count, int* first_record,
                 int second_letter = -1, int port = 0);

// Adds a process to the parent's table by hand (worker_begin does this for
// its forks). Returns false when the table is full.
bool forked_add(pid_t pid, int first_record, int record_count);
// Forgets every forked worker (a fresh plan, or a test).
void forked_clear();

// The worker's loop test: false once its record's pid holds WORKER_STOP.
bool worker_running(int record);
// When the record's pause word is set, answers PAUSE_ACK, sleeps pause_ms
// and returns true (the worker skips its pass); false otherwise.
bool worker_paused(int record, int pause_ms);
// Leaves the loop: pid = WORKER_DONE, then a 5 ms sleep so a reader sees it
// before the worker's files and devices go.
void worker_done(int record);
// Ends the worker process with status 2 (no exit handlers of the parent's
// code run in the child).
[[noreturn]] void worker_exit();

// Counts the result of one wait(): waited is what wait returned, wait_errno
// its errno when it returned -1. A pid of the table marks all its records
// WORKER_REAPED and counts one process. Returns the processes counted (0 or
// 1; EINTR and unknown pids count nothing), or -1 on ECHILD: no child left.
int reap_result(pid_t waited, int wait_errno);
// One blocking wait() for any child, counted by reap_result.
int reap_wait();
// Workers forked and not yet reaped.
int workers_remaining();
// Fills out with the pids of the forked, unreaped workers; returns how many.
// Only positive pids of the parent's own table appear: never a shared word.
// Safe in a signal handler.
int kill_list(std::span<pid_t> out);
// Sends sig to every pid of the kill list; safe in a signal handler.
void kill_workers(int sig);

// Installs the edition's handler with sigaction (empty mask, no flags) for
// SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT, SIGTERM and SIGTSTP.
void install_signal_handlers(void (*handler)(int));

// The hardware address of the first interface that is not a loopback one.
// Returns 0, or -1 when there is none (out6 then stays unchanged).
int first_mac_address(std::uint8_t* out6);
// mac_hex = the six bytes as 12 lower-case hex digits ("000000000000" when
// no interface has an address).
void mac_hex_fill();
