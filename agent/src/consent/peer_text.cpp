#include "consent/peer_text.h"

#include <cstdint>
#include <optional>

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

struct Range {
  char32_t first, last;
};

// Characters that move, break or hide within the surrounding text: C0 and C1 controls, DEL,
// the line and paragraph separators, and every format character (Unicode category Cf: the
// bidirectional marks, embeddings, overrides and isolates, zero-width spaces and joiners, the
// soft hyphen, word joiner, byte-order mark, interlinear annotations, tags), with the combining
// grapheme joiner and the unassigned tag code points, which are just as invisible. Invisible
// characters can make two names look alike.
constexpr Range HIDDEN_OR_LAYOUT[] = {
    {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},
    {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},
    {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE007F},
};

bool could_forge_layout(char32_t c) {
  for (const auto& range : HIDDEN_OR_LAYOUT) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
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
