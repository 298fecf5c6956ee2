#include "lumanor/client_core/server_text.h"

#include <algorithm>
#include <cstdint>

#include "utf8_lossy.h"

namespace lumanor::client_core {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
// The longest UTF-8 sequence: a prefix this much longer than the limit decodes every character
// that can still start within the limit exactly as the whole input would.
constexpr std::size_t LONGEST_SEQUENCE = 4;

// The length of the well-formed UTF-8 character at the start of `text` (never 0).
std::size_t character_length(std::string_view text) {
  const auto lead = static_cast<std::uint8_t>(text[0]);
  if (lead < 0x80) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  return 4;
}

bool is_control(std::string_view character) {
  const auto lead = static_cast<std::uint8_t>(character[0]);
  if (character.size() == 1) return (lead < 0x20 && lead != '\t') || lead == 0x7F;
  // U+0080..U+009F are C2 80..C2 9F.
  return character.size() == 2 && lead == 0xC2 && static_cast<std::uint8_t>(character[1]) <= 0x9F;
}

}  // namespace

std::string printable_server_text(std::string_view bytes, std::size_t limit) {
  // Every input byte gives at least one output byte, so a prefix is all that can be shown.
  const bool longer = bytes.size() > limit + LONGEST_SEQUENCE;
  const auto text = utf8_lossy(longer ? bytes.substr(0, limit + LONGEST_SEQUENCE) : bytes);
  std::string shown;
  shown.reserve(std::min(text.size(), limit) + ELLIPSIS.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto rest = std::string_view(text).substr(at);
    const auto character = rest.substr(0, character_length(rest));
    const auto piece = is_control(character) ? REPLACEMENT : character;
    if (shown.size() + piece.size() > limit) break;
    shown += piece;
    at += character.size();
  }
  if (at < text.size() || longer) shown += ELLIPSIS;
  return shown;
}

}  // namespace lumanor::client_core
