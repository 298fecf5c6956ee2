/*
 * Finds the first line of a child's output that holds any of the '|'-separated marker texts in
 * LUMANOR_SANITIZER_REPORT. It returns the output from the start of that line on, capped at
 * REPORT_LIMIT bytes. When no line matches, it returns an empty string.
 */
#include "lumanor/test_support/sanitizer_report.h"

#include <algorithm>
#include <ranges>
#include <vector>

namespace lumanor::test_support {
namespace {

constexpr std::size_t REPORT_LIMIT = 16 * 1024;

// The same texts fail a test whose own output holds one (lumanor_add_test).
const std::vector<std::string_view>& report_starts() {
  // Split once, on first use; the views point into the macro's text.
  static const auto starts = [] {
    std::vector<std::string_view> texts;
    for (const auto text : std::views::split(std::string_view(LUMANOR_SANITIZER_REPORT), '|')) {
      texts.emplace_back(text.begin(), text.end());
    }
    return texts;
  }();
  return starts;
}

bool starts_report(std::string_view line) {
  return std::ranges::any_of(report_starts(), [&](std::string_view start) { return line.find(start) != line.npos; });
}

}  // namespace

std::string sanitizer_reports(std::string_view output) {
  std::size_t line = 0;
  while (line < output.size()) {
    // A last line with no newline ends at the end of the output: find gives npos, and min turns
    // that into the size.
    const std::size_t end = std::min(output.find('\n', line), output.size());
    if (starts_report(output.substr(line, end - line))) return std::string(output.substr(line, REPORT_LIMIT));
    line = end + 1;
  }
  return {};
}

}  // namespace lumanor::test_support
