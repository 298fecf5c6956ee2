/*
 * Converts UTF-8 text into UTF-16 code units, and converts those units back into code points with
 * any unpaired surrogate replaced by U+FFFD.
 */
#include "input/utf16_text.h"

#include "lumanor/protocol/utf8.h"

namespace lumanor::agent {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::vector<char16_t> utf16_units(std::string_view text) {
  std::vector<char16_t> units;
  while (!text.empty()) {
    const auto sequence = protocol::first_utf8_sequence(text);
    const char32_t character = sequence.code_point;
    text.remove_prefix(sequence.length);
    if (character <= 0xFFFF) {
      units.push_back(static_cast<char16_t>(character));
    } else {
      // For U+1F600 the offset is 0xF600, which gives the high unit 0xD83D and the low unit
      // 0xDE00.
      const char32_t offset = character - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 | offset >> 10));
      units.push_back(static_cast<char16_t>(0xDC00 | (offset & 0x3FF)));
    }
  }
  return units;
}

std::vector<char32_t> join_utf16(std::span<const char16_t> units) {
  std::vector<char32_t> characters;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char32_t unit = units[i];
    // A high surrogate joins only with a low surrogate directly after it; i then skips that low
    // unit.
    if (is_high_surrogate(unit) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      characters.push_back(0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      characters.push_back(is_high_surrogate(unit) || is_low_surrogate(unit) ? REPLACEMENT : unit);
    }
  }
  return characters;
}

}  // namespace lumanor::agent
