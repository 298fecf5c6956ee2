#pragma once
// Text as the operator's input carries it, taken apart into UTF-16 code units (a character
// above U+FFFF gives its high surrogate first) and joined back into the characters to type.
// Pure; any thread.

#include <span>
#include <string_view>
#include <vector>

namespace lumanor::agent {

// The text's UTF-16 code units in order. The text is UTF-8 as the input reader accepted it;
// each ill-formed part gives U+FFFD (protocol's UTF-8 reading).
std::vector<char16_t> utf16_units(std::string_view text);

// The characters of the code units: a surrogate pair joins into one, a lone surrogate is
// U+FFFD.
std::vector<char32_t> join_utf16(std::span<const char16_t> units);

}  // namespace lumanor::agent
