#pragma once
// Reading UTF-8 one sequence at a time: the one decoder behind every check and repair of text
// that arrives as bytes (JSON strings, WebSocket and data-channel messages, a server's error
// body). Pure; any thread.

#include <cstddef>
#include <string_view>

namespace lumanor::protocol {

// The sequence at the start of `bytes` (not empty). A well-formed one has no overlong form, no
// surrogate and nothing above U+10FFFF, and is not cut short. An ill-formed one is its maximal
// subpart: the longest start of some well-formed sequence, at least one byte, so that a reader
// that replaces each ill-formed sequence by U+FFFD and goes on replaces as Unicode advises.
struct Utf8Sequence {
  std::size_t length;
  bool well_formed;
  char32_t code_point;  // the character a well-formed sequence encodes; U+FFFD for an ill-formed one
};
Utf8Sequence first_utf8_sequence(std::string_view bytes);

// Whether all of `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace lumanor::protocol
