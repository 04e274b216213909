// Creates the data module's System V key exclusively, says so, holds it until
// its standard input ends, then removes it: two boards running this at the
// same time must both succeed.
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>

int main() {
  int id = shmget(0x2020, 816, IPC_CREAT | IPC_EXCL | 0666);
  if (id < 0) {
    perror("shmget 0x2020");
    return 1;
  }
  printf("created\n");
  fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  shmctl(id, IPC_RMID, nullptr);
  printf("removed\n");
  return 0;
}
