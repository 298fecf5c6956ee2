#include "input/text_controls.h"

#include <cstdint>

namespace lumanor::agent {

bool holds_refused_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return true;
    if (byte == 0x7F) return true;
    // U+0080 to U+009F are C2 80 to C2 9F; no other character's encoding holds C2 as a lead.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

}  // namespace lumanor::agent
