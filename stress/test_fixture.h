// A fresh counter segment and fresh tester state for each unit test.
#pragma once

#include <gtest/gtest.h>

#include "counters.h"
#include "worker.h"

struct StressTest : testing::Test {
  void SetUp() override {
    counters = counters_attach(kCounterRecords);
    ASSERT_NE(counters, nullptr);
    worker_index = extra_records = process_count = port5_owner = 0;
    frame_len = 32;
    forked_clear();
  }
  void TearDown() override {
    kill_workers(9);
    while (reap_wait() >= 0) {
    }
    forked_clear();
    counters_detach(counters);
    counters = nullptr;
  }
};
