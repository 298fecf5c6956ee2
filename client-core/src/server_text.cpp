#include "lumanor/client_core/server_text.h"

#include <algorithm>

#include "lumanor/protocol/utf8.h"
#include "utf8_lossy.h"

namespace lumanor::client_core {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";
// The longest UTF-8 sequence: a prefix this much longer than the limit decodes every character
// that can still start within the limit exactly as the whole input would.
constexpr std::size_t LONGEST_SEQUENCE = 4;

// Characters that move a cursor, ring, overwrite a line or end a string early (C0 but tab, DEL,
// C1), and the bidirectional controls, which reorder what follows them on the line: a peer's
// U+202E in an error turns the rest of a log line around.
bool is_control(char32_t c) {
  if (c < 0x20) return c != U'\t';
  return (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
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
    const auto sequence = protocol::first_utf8_sequence(rest);  // well-formed: the text is repaired
    const auto character = rest.substr(0, sequence.length);
    const auto piece = is_control(sequence.code_point) ? REPLACEMENT : character;
    if (shown.size() + piece.size() > limit) break;
    shown += piece;
    at += character.size();
  }
  if (at < text.size() || longer) shown += ELLIPSIS;
  return shown;
}

}  // namespace lumanor::client_core
