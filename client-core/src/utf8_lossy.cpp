#include "utf8_lossy.h"

#include <cstdint>

namespace lumanor::client_core {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

struct Lead {
  std::size_t length;                 // 0: not a lead byte
  std::uint8_t second_low, second_high;  // range of the byte after it
};

Lead lead_of(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};
  if (byte == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    if (byte < 0x80) {
      text += bytes[at++];
      continue;
    }
    const Lead lead = lead_of(byte);
    std::size_t taken = 1;
    while (lead.length != 0 && taken < lead.length && at + taken < bytes.size()) {
      const auto next = static_cast<std::uint8_t>(bytes[at + taken]);
      const bool fits = taken == 1 ? next >= lead.second_low && next <= lead.second_high : next >= 0x80 && next <= 0xBF;
      if (!fits) break;
      ++taken;
    }
    if (lead.length != 0 && taken == lead.length) {
      text += bytes.substr(at, taken);
    } else {
      text += REPLACEMENT;
    }
    at += taken;
  }
  return text;
}

}  // namespace lumanor::client_core
