#include "utf8_lossy.h"

#include "lumanor/protocol/utf8.h"

namespace lumanor::client_core {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto sequence = protocol::first_utf8_sequence(bytes);
    text += sequence.well_formed ? bytes.substr(0, sequence.length) : REPLACEMENT;
    bytes.remove_prefix(sequence.length);
  }
  return text;
}

}  // namespace lumanor::client_core
