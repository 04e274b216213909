// Test helpers of the stress core: a fresh counter segment and tester state
// per test, every forked worker killed and reaped at the end, and a wait on a
// shared word with a generous time-out.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "counters.h"
#include "om/options.h"
#include "worker.h"

inline void stress_state_fresh() {
  counters = counters_attach(kCounterRecords);
  worker_index = extra_records = process_count = port5_owner = 0;
  frame_len = 32;
  speed_code = 17;
  fio_type = 0;
  opt_h = 0;
  forked_clear();
}

inline void stress_state_end() {
  kill_workers(SIGKILL);
  while (reap_wait() >= 0) {
  }
  forked_clear();
  counters_detach(counters);
  counters = nullptr;
}

// Waits (up to two minutes) until cond holds.
inline bool wait_for(const std::function<bool()>& cond) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Stops the worker of `record` through its stop word; its exit status.
inline int stop_and_wait(int record, pid_t pid) {
  word_store(counters[record].pid, WORKER_STOP);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  reap_result(pid, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct StressTest : testing::Test {
  void SetUp() override {
    stress_state_fresh();
    ASSERT_NE(counters, nullptr);
  }
  void TearDown() override { stress_state_end(); }
};
