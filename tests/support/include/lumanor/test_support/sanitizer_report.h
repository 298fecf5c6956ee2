// Sanitizer reports in what a program wrote to its standard error. In a sanitizer build the
// programs under test report a fault there (UBSan only there with g++ 12, whatever log_path
// says) and then exit with an ordinary status, so a test whose check does not look at that
// status or that stream would pass over the fault; the child-process helpers look for reports
// in what they capture and fail the test with them.
#pragma once

#include <string>
#include <string_view>

namespace lumanor::test_support {

// `output` from the first line of a sanitizer report on (at most 16 KiB of it); empty when
// it holds no report.
std::string sanitizer_reports(std::string_view output);

}  // namespace lumanor::test_support
