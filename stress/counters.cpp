// The counter segment and the tester's settings.
#include "counters.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// Null until counters_attach succeeds; set in the parent and inherited across fork, so workers
// reach the same segment.
WorkerCounters* counters = nullptr;
int worker_index = 0;
int extra_records = 0;
int process_count = 0;
int port5_owner = 0;
int frame_len = 32;
int tick_seconds = 2;
int report_seconds = 120;
int speed_code = 17;
int report_countdown = 10;
int fio_type = 0;
timeval run_start{};
char mac_hex[13] = "";
char stress_ident[256] = "";

// An index outside 0..kHistSlots-1 is read as 0, so a bad shared word cannot reach beyond hist.
// The pair is written first and the index moved afterwards, with wrap: index 7 writes hist[14] and
// hist[15] and stores 0.
void hist_record(WorkerCounters& record, std::int32_t position, std::int32_t value) {
  std::int32_t slot = word_load(record.hist_index);
  if (slot < 0 || slot >= kHistSlots) slot = 0;
  word_store(record.hist[2 * slot], position);
  word_store(record.hist[2 * slot + 1], value);
  word_store(record.hist_index, slot + 1 == kHistSlots ? 0 : slot + 1);
}

WorkerCounters* counters_attach(int n) {
  // n below 1 creates no segment and returns nullptr, without printing a line.
  if (n < 1) return nullptr;
  int id = shmget(IPC_PRIVATE, static_cast<size_t>(n) * sizeof(WorkerCounters),
                  IPC_CREAT | IPC_EXCL | 0660);
  if (id < 0) {
    fprintf(stderr, "stress: shmget: %s\n", strerror(errno));
    return nullptr;
  }
  void* address = shmat(id, nullptr, 0);
  // Marked for removal at once, attached or not: the segment then ends with
  // the last process holding it, however the tester ends.
  shmctl(id, IPC_RMID, nullptr);
  if (address == reinterpret_cast<void*>(-1)) {
    fprintf(stderr, "stress: shmat: %s\n", strerror(errno));
    return nullptr;
  }
  // Zeroing leaves every record with pid 0, PAUSE_RUN, hist_index 0 and no counts.
  memset(address, 0, static_cast<size_t>(n) * sizeof(WorkerCounters));
  return static_cast<WorkerCounters*>(address);
}

void counters_detach(WorkerCounters* address) {
  // Detaching the last attachment ends the segment, since counters_attach already marked it for
  // removal.
  if (address != nullptr) shmdt(address);
}
