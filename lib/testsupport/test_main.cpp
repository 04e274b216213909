// Test entry point: every test process gets a private System V IPC namespace
// before any test attaches the data module.
#include <cstdio>
#include <gtest/gtest.h>

#include "test_support.h"

// The library's per-program identity; tests may change both.
const char* opt_string = "ct";
char prog_name[32] = "om_test";

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!testsupport::enter_private_ipc())
    fprintf(stderr, "warning: no private IPC namespace; data module tests may meet others\n");
  return RUN_ALL_TESTS();
}
