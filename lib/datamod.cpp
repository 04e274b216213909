/*
 * Attaches the shared memory segment keyed DM_KEY, creating it when none exists, and keeps its
 * address and id for dm_detach and dm_remove.
 */
#include "om/datamod.h"

#include <cerrno>
#include <sys/ipc.h>
#include <sys/shm.h>

DataModule* dm_ptr = nullptr;
std::uint32_t fpApi = 0;

namespace {
void* attached_address = nullptr;
int segment_id = -1;
}  // namespace

int dm_attach(DataModule** ptr) {
  if (*ptr != nullptr) return 0;
  // IPC_EXCL makes creation fail when the segment already exists, and the code then falls through
  // to open that segment.
  int id = shmget(DM_KEY, DM_SIZE, IPC_CREAT | IPC_EXCL | 0666);
  if (id < 0) {
    id = shmget(DM_KEY, DM_SIZE, 0606);
    if (id < 0) return errno;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) return errno;
  *ptr = static_cast<DataModule*>(address);
  attached_address = address;
  segment_id = id;
  return 0;
}

int dm_detach() {
  if (attached_address != nullptr) shmdt(attached_address);
  attached_address = nullptr;
  return 0;
}

int dm_remove() { return shmctl(segment_id, IPC_RMID, nullptr); }
