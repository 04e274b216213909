// A board test of the stress core: a board connection plus a fresh counter
// segment and tester state, every forked worker killed and reaped at the end.
#pragma once

#include "board_fixture.h"
#include "test_fixture.h"

struct StressBoardTest : boardclient::BoardTest {
  void SetUp() override {
    BoardTest::SetUp();
    stress_state_fresh();
    ASSERT_NE(counters, nullptr);
  }
  void TearDown() override {
    stress_state_end();
    BoardTest::TearDown();
  }
};
