// Opening a port whose device node the controller lacks.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "om/options.h"
#include "om/ports.h"
#include "test_support.h"

namespace {

// The missing node makes port_open print the Fail line with the errno value and end the child with
// status 0. It never returns, so "port_open returned" must not appear.
TEST(PortsNoDeviceBoard, OpenFailureEndsWithTheErrorNumber) {
  testsupport::ChildResult r = testsupport::run_child([] {
    opt_terminal = 1;
    port_open("/dev/manufacturer");
    fputs("port_open returned\n", stdout);
  });
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Fail: Opening /dev/manufacturer: " + std::to_string(ENOENT) + "\n");
}

}  // namespace
