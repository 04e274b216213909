// What the three stress tester programs share around the library: holding
// the handled signals while a plan starts, the interval timer, the stop path
// and the reap loop, and the starting of one worker by kind.
#pragma once

#include <csignal>
#include <cstdint>

#include "serial.h"

// The six signals every edition handles.
void signals_block(sigset_t* previous = nullptr);
void signals_unblock();

// ITIMER_REAL: first expiry after 10 µs, then every `seconds`. Disarming
// stops the ticks for good.
void timer_arm(int seconds);
void timer_disarm();

// Step 1 of every handler: a countdown below 1 restarts at report_seconds;
// with clamp_high, one above it drops to it (the standard edition).
void countdown_adjust(bool clamp_high);

// The stop. stop_request writes WORKER_STOP into every claimed record
// (1..worker_index). stop_collect then gives the workers up to two seconds to
// leave by themselves (their files removed, their mappings gone), reaping
// them, kills what is left through the kill list and reaps it. Both are safe
// in a signal handler.
void stop_request();
void stop_collect();

// Reaps until every forked worker is counted or no child is left. A wait
// broken by a signal counts nothing.
void reap_loop();

// Kinds of worker a plan or an option starts.
enum class Work : std::uint8_t {
  consume,
  produce,
  loop,
  loop_hdlc,  // a loop on the synchronous port with the HDLC flag set for its start
  fio_responder,
  fio_loop,
  spi_fio_loop,
  spi_device,
  dram,
  filesys,
  file_copy,
  keypad,
  set_speed,  // no worker: speed_code = number for what follows
};

// Starts one worker. arg is the port, path or text the starter takes; y the
// second port of a loop (nullptr: the same); number the SPI kind or speed;
// fn the serial workers' frame generator or verifier. Returns the first
// claimed record, or 0 when no record was claimed.
int work_start(Work work, const char* arg, const char* y, int number, frame_fn fn = pattern_paren);

// Blocks for ms milliseconds, through signals.
void pause_ms(int ms);
