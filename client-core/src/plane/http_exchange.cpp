/*
 * Accepts a value only if every byte is a tab or is at least 0x20 and not DEL, which rules out CR
 * and LF.
 */
#include "lumanor/client_core/plane/http_exchange.h"

#include <algorithm>

namespace lumanor::client_core {

bool is_valid_header_value(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
}

}  // namespace lumanor::client_core
