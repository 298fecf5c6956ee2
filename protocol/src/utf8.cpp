#include "lumanor/protocol/utf8.h"

#include <cstdint>

namespace lumanor::protocol {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

struct Lead {
  std::size_t length;                    // 0: not a lead byte
  std::uint8_t second_low, second_high;  // the allowed range of the byte after it
};

Lead lead_of(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
  if (byte == 0xE0) return {3, 0xA0, 0xBF};  // no overlong form
  if (byte == 0xED) return {3, 0x80, 0x9F};  // no surrogates
  if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
  if (byte == 0xF0) return {4, 0x90, 0xBF};  // no overlong form
  if (byte == 0xF4) return {4, 0x80, 0x8F};  // nothing above U+10FFFF
  if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
  return {0, 0, 0};
}

}  // namespace

Utf8Sequence first_utf8_sequence(std::string_view bytes) {
  const auto first = static_cast<std::uint8_t>(bytes.front());
  if (first < 0x80) return {1, true, first};
  const Lead lead = lead_of(first);
  if (lead.length == 0) return {1, false, REPLACEMENT};
  // The lead byte's payload bits: 5, 4 or 3 as the sequence is 2, 3 or 4 bytes long.
  char32_t code_point = first & (0x7F >> lead.length);
  std::size_t taken = 1;
  while (taken < lead.length && taken < bytes.size()) {
    const auto next = static_cast<std::uint8_t>(bytes[taken]);
    const auto low = taken == 1 ? lead.second_low : std::uint8_t{0x80};
    const auto high = taken == 1 ? lead.second_high : std::uint8_t{0xBF};
    if (next < low || next > high) break;
    code_point = code_point << 6 | (next & 0x3F);
    ++taken;
  }
  if (taken != lead.length) return {taken, false, REPLACEMENT};
  return {taken, true, code_point};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<std::uint8_t>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const auto sequence = first_utf8_sequence(bytes.substr(at));
    if (!sequence.well_formed) return false;
    at += sequence.length;
  }
  return true;
}

}  // namespace lumanor::protocol
