#include "consent/peer_text.h"

#include <cstdint>
#include <optional>

#include <unicode/uchar.h>

namespace lumanor::agent {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";     // U+2026

struct Decoded {
  char32_t code_point;
  std::size_t length;
};

// One well-formed UTF-8 sequence at the start of `text`, or none (overlong, surrogate,
// beyond U+10FFFF, truncated).
std::optional<Decoded> decode_one(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) return Decoded{lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (next & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return Decoded{value, length};
}

// Characters that move, break or hide within the surrounding text, by the Unicode character
// database that ICU carries: controls, format characters (the bidirectional marks, embeddings,
// overrides and isolates, zero-width joiners, tags), the line and paragraph separators, every
// space but U+0020 (a wide space pads a name into another) and every default-ignorable code
// point (variation selectors, Hangul fillers and the like), which draws nothing. Invisible
// characters can make two names look alike.
bool could_forge_layout(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  switch (u_charType(code_point)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return u_hasBinaryProperty(code_point, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) != 0;
  }
}

}  // namespace

std::string displayable_peer_text(std::string_view text) {
  std::string shown;
  std::size_t characters = 0;
  while (!text.empty()) {
    if (characters == PEER_TEXT_MAX_CHARACTERS) {
      shown += ELLIPSIS;
      break;
    }
    const auto decoded = decode_one(text);
    const std::size_t length = decoded ? decoded->length : 1;
    if (decoded && !could_forge_layout(decoded->code_point)) {
      shown += text.substr(0, length);
    } else {
      shown += REPLACEMENT;
    }
    text.remove_prefix(length);
    ++characters;
  }
  return shown;
}

}  // namespace lumanor::agent
