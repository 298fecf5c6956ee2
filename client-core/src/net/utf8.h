#pragma once
// The UTF-8 check for bytes that arrive as binary but are to be read as text.

#include <string_view>

namespace lumanor::client_core::net {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace lumanor::client_core::net
