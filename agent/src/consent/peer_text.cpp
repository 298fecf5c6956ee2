#include "consent/peer_text.h"

#include <unicode/uchar.h>

#include "lumanor/protocol/utf8.h"

namespace lumanor::agent {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";     // U+2026

// Symbols that the character database calls visible but that fonts draw as nothing: the blank
// braille pattern, and the object replacement character (an empty box at most, no glyph at
// all in the fonts a desktop ships). Found by rendering every character the installed fonts
// cover and keeping those with no ink that the rules below let through.
bool draws_blank(char32_t c) { return c == 0x2800 || c == 0xFFFC; }

// Characters that move, break or hide within the surrounding text, by the Unicode character
// database that ICU carries: controls, format characters (the bidirectional marks, embeddings,
// overrides and isolates, zero-width joiners, tags), the line and paragraph separators, every
// space but U+0020 (a wide space pads a name into another), every default-ignorable code point
// (variation selectors, Hangul fillers and the like), which draws nothing, and the symbols
// that draw blank. Invisible characters can make two names look alike.
bool could_forge_layout(char32_t c) {
  if (draws_blank(c)) return true;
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
    const auto sequence = protocol::first_utf8_sequence(text);
    const bool space = sequence.code_point == U' ';
    // A run of spaces pads a name as wide spaces do: one stands for the run.
    if (!space || !shown.ends_with(' ')) {
      const bool shows = sequence.well_formed && !could_forge_layout(sequence.code_point);
      shown += shows ? text.substr(0, sequence.length) : REPLACEMENT;
      ++characters;
    }
    text.remove_prefix(sequence.length);
  }
  return shown;
}

}  // namespace lumanor::agent
