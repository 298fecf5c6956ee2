#include "lumanor/protocol/error.h"

#include <cstring>
#include <sstream>
#include <string_view>

namespace lumanor {
namespace {

// Continuation lines of a multi-line cause line up under its first line.
void append_indented(std::string& out, std::string_view text, std::size_t column) {
  std::size_t start = 0;
  while (true) {
    const auto end = text.find('\n', start);
    if (start > 0) out.append(column, ' ');
    out.append(text.substr(start, end == std::string_view::npos ? end : end - start));
    out += '\n';
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

}  // namespace

Error::Error(std::string message, std::vector<std::string> causes)
    : message_(std::move(message)), causes_(std::move(causes)) {}

Error Error::wrapped(std::string context) const {
  std::vector<std::string> causes{message_};
  causes.insert(causes.end(), causes_.begin(), causes_.end());
  return Error(std::move(context), std::move(causes));
}

Error os_error(int error_number) {
  return Error(std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")");
}

Error to_error(const protocol::ProtocolError& error) {
  if (const auto& cause = error.base64_cause()) return Error(std::string(error.text()), {cause->text()});
  return Error(std::string(error.text()));
}

std::string error_report(const Error& error) {
  std::string out = "Error: ";
  append_indented(out, error.message(), 7);
  if (error.causes().empty()) return out;
  out += "\nCaused by:\n";
  if (error.causes().size() == 1) {
    out += "    ";
    append_indented(out, error.causes().front(), 4);
    return out;
  }
  for (std::size_t i = 0; i < error.causes().size(); ++i) {
    std::ostringstream number;
    number.width(5);
    number << i;
    out += number.str() + ": ";
    append_indented(out, error.causes()[i], 7);
  }
  return out;
}

std::string one_line(const Error& error) {
  std::string out = error.message();
  for (const auto& cause : error.causes()) out += ": " + cause;
  return out;
}

}  // namespace lumanor
