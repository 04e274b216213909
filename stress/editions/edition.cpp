/*
 * Holds the handled signals off while a run starts and stops, drives the report tick with
 * ITIMER_REAL, and ends a run. stop_request flags every claimed counters record; stop_collect then
 * reaps ended children for up to 200 rounds of 10 ms, sends SIGKILL to the rest and reaps them
 * with the signals still held. work_start hands one Work kind to its starter and finds the record
 * it claimed by comparing worker_index before and after the start.
 */
#include "edition.h"

#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "counters.h"
#include "om/options.h"
#include "fio_workers.h"
#include "panel.h"
#include "serial.h"
#include "spi_workers.h"
#include "storage.h"
#include "worker.h"

namespace {

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGQUIT, SIGTERM, SIGTSTP}) sigaddset(&set, sig);
  return set;
}

// Counts every child that has already ended, without blocking.
void reap_ended() {
  for (;;) {
    pid_t waited = waitpid(-1, nullptr, WNOHANG);
    // A 0 means children remain but none has ended yet, and -1 means no child is left; either one
    // ends the sweep.
    if (waited <= 0) return;
    reap_result(waited, 0);
  }
}

}  // namespace

void signals_block(sigset_t* previous) {
  sigset_t set = handled_set();
  sigprocmask(SIG_BLOCK, &set, previous);
}

void signals_unblock() {
  sigset_t set = handled_set();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void timer_arm(int seconds) {
  itimerval t{};
  // A zero it_value would disarm the timer, so 10 µs makes the first tick almost immediate, before
  // the interval takes over.
  t.it_value.tv_usec = 10;
  t.it_interval.tv_sec = seconds;
  setitimer(ITIMER_REAL, &t, nullptr);
}

void timer_disarm() {
  itimerval t{};
  setitimer(ITIMER_REAL, &t, nullptr);
}

void countdown_adjust(bool clamp_high) {
  if (report_countdown < 1 || (clamp_high && report_countdown > report_seconds))
    report_countdown = report_seconds;
}

void stop_request() {
  for (int r = 1; r <= worker_index; ++r) word_store(counters[r].pid, WORKER_STOP);
}

void stop_collect() {
  sigset_t previous;
  signals_block(&previous);  // a second stop or a tick must not enter here
  for (int i = 0; i < 200 && workers_remaining() > 0; ++i) {
    reap_ended();
    if (workers_remaining() == 0) break;
    pause_ms(10);
  }
  kill_workers(SIGKILL);
  while (workers_remaining() > 0 && reap_wait() >= 0) {
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void reap_loop() {
  while (workers_remaining() > 0 && reap_wait() >= 0) {
  }
}

int work_start(Work work, const char* arg, const char* y, int number, frame_fn fn) {
  const int before = worker_index;
  switch (work) {
    case Work::consume: start_consume(0, arg, fn); break;
    case Work::produce: start_produce(0, arg, fn); break;
    case Work::loop: start_loop(0, arg, y != nullptr ? y : arg, fn); break;
    case Work::loop_hdlc: {
      // opt_h is set only around this one start, so this loop takes the HDLC setting and later
      // starts do not inherit it.
      opt_h = 1;
      start_loop(0, arg, arg, fn);
      opt_h = 0;
      break;
    }
    case Work::set_speed: speed_code = number; return 0;
    case Work::fio_loop: start_fio_loop(0, arg); break;
    case Work::dram: start_dram(0); break;
    case Work::filesys: start_filesys(0, arg); break;
    case Work::file_copy: file_copy_from_arg(0, arg); break;
    case Work::keypad: start_keypad_display(0); break;
    case Work::fio_responder: start_fio_responder(0, arg); break;
    case Work::spi_fio_loop: start_spi_fio_loop(0, arg); break;
    case Work::spi_device: start_spi_device(0, number); break;
  }
  // Example: worker_index 3 before and 4 after gives 4, the first new record; if nothing was
  // claimed, the result is 0.
  return worker_index > before ? before + 1 : 0;
}

void pause_ms(int ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep writes the time still left back into t, so after a signal the sleep resumes for only
  // the remainder.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}
