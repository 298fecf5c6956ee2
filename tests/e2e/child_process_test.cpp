// A sanitizer report in a child's standard error fails the test, whatever the child's exit,
// whether the test waits for the child or drops it while it runs.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "child_process.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, SanitizerReportInStandardErrorFailsTheTest) {
  const std::string undefined = "remote_input_rules.cpp:13:61: runtime error: division by zero";
  EXPECT_NONFATAL_FAILURE(run_process({"/bin/sh", "-c", "echo '" + undefined + "' >&2"}, {}),
                          "reported a fault:\n" + undefined);

  const std::string address = "==12==ERROR: AddressSanitizer: heap-use-after-free on address 0x6030";
  EXPECT_NONFATAL_FAILURE(
      {
        ChildProcess running({"/bin/sh", "-c", "echo '" + address + "' >&2; exec /bin/sleep 30"}, Environment{});
        EXPECT_TRUE(running.wait_for_error_output("AddressSanitizer", test_support::HANG_LIMIT));
      },
      address);

  // The programs' own errors are not reports.
  EXPECT_EQ(run_process({"/bin/sh", "-c", "echo 'Error: runtime error' >&2; exit 1"}, {}).status, 1);
}

}  // namespace
}  // namespace lumanor::e2e
