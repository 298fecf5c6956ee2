#include "lumanor/client_core/plane/plane_identifier.h"

#include <string>

#include "lumanor/client_core/plane/http_exchange.h"
#include "lumanor/client_core/server_text.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {

bool is_valid_plane_identifier(std::string_view text) {
  return !text.empty() && text.size() <= MAX_PLANE_IDENTIFIER_BYTES && is_valid_header_value(text) &&
         printable_server_text(text) == text;
}

void check_plane_identifier(std::string_view text, std::string_view failure) {
  if (!is_valid_plane_identifier(text)) throw Error(std::string(failure));
}

}  // namespace lumanor::client_core
