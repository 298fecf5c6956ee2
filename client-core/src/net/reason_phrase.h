#pragma once
// The standard reason phrase of an HTTP status code, for error texts. Pure; any thread.

#include <string_view>

namespace lumanor::client_core::net {

// E.g. "Not Found" for 404; "<unknown status code>" for a code without a registered phrase.
std::string_view reason_phrase(unsigned status);

}  // namespace lumanor::client_core::net
