#include "lumanor/test_support/sanitizer_report.h"

#include <algorithm>
#include <regex>

namespace lumanor::test_support {
namespace {

constexpr std::size_t REPORT_LIMIT = 16 * 1024;

}  // namespace

std::string sanitizer_reports(std::string_view output) {
    // The same pattern fails a test whose own output holds a report (lumanor_add_test).
    static const std::regex report(LUMANOR_SANITIZER_REPORT);
    std::size_t line = 0;
    while (line < output.size()) {
        const std::size_t end = std::min(output.find('\n', line), output.size());
        const auto text = output.substr(line, end - line);
        if (std::regex_search(text.begin(), text.end(), report)) return std::string(output.substr(line, REPORT_LIMIT));
        line = end + 1;
    }
    return {};
}

}  // namespace lumanor::test_support
