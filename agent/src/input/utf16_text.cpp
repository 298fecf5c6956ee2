#include "input/utf16_text.h"

#include <cstdint>

namespace lumanor::agent {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The character at the front of `text` and how many bytes it took.
std::pair<char32_t, std::size_t> next_character(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || text.size() < length) return {REPLACEMENT, 1};
  if (length == 1) return {lead, 1};
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return {REPLACEMENT, 1};
    value = value << 6 | (next & 0x3F);
  }
  if (value > 0x10FFFF || is_high_surrogate(value) || is_low_surrogate(value)) return {REPLACEMENT, length};
  return {value, length};
}

}  // namespace

std::vector<char16_t> utf16_units(std::string_view text) {
  std::vector<char16_t> units;
  while (!text.empty()) {
    const auto [character, length] = next_character(text);
    text.remove_prefix(length);
    if (character <= 0xFFFF) {
      units.push_back(static_cast<char16_t>(character));
    } else {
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
