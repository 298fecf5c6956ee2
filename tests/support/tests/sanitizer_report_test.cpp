// What counts as a sanitizer report, on the texts g++ 12's sanitizers print.
#include "lumanor/test_support/sanitizer_report.h"

#include <gtest/gtest.h>

namespace lumanor::test_support {
namespace {

TEST(SanitizerReports, FoundFromTheFirstLineOfTheFirstReport) {
  struct Case {
    const char* name;
    std::string output;
    std::string report;
  };
  const std::string undefined = "remote_input_rules.cpp:13:61: runtime error: division by zero\n";
  const std::string address =
      "==7934==ERROR: AddressSanitizer: attempting double-free on 0x604000000090 in thread T0:\n"
      "    #0 0x7f8041872b5e in operator delete(void*, unsigned long)\n"
      "SUMMARY: AddressSanitizer: double-free in operator delete(void*, unsigned long)\n"
      "==7934==ABORTING\n";
  const std::string leak =
      "==812==ERROR: LeakSanitizer: detected memory leaks\n\n"
      "Direct leak of 8 byte(s) in 1 object(s) allocated from:\n"
      "SUMMARY: AddressSanitizer: 8 byte(s) leaked in 1 allocation(s).\n";
  // Each case pairs program output with the exact text sanitizer_reports must return: everything
  // from the first report line onward, later output included.
  const Case cases[] = {
      {"undefined behaviour after the program's own lines", "transport: relay\n" + undefined, undefined},
      {"undefined behaviour without a line feed", "runtime error: x\nb.cpp:1:2: runtime error: load",
       "b.cpp:1:2: runtime error: load"},
      {"an address fault and its stack", "stopped\n" + address, address},
      {"leaks at exit", "=================================================================\n" + leak, leak},
      {"the first of two reports", undefined + address, undefined + address},
      {"a long report is cut", undefined + std::string(20000, 'a'),
       (undefined + std::string(20000, 'a')).substr(0, 16384)},
      {"the programs' own errors",
       "Error: control plane returned 500 Internal Server Error: runtime error\nCaused by: x\n", ""},
      {"nothing", "", ""},
  };
  // The case name goes into the failure message, so a failure shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(sanitizer_reports(c.output), c.report) << c.name;
}

}  // namespace
}  // namespace lumanor::test_support
