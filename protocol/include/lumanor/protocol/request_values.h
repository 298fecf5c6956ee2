#pragma once
// The two per-request values of a signed control-plane request.

#include <cstdint>
#include <string>

namespace lumanor::protocol {

// Whole seconds since 1970-01-01T00:00:00Z; a clock before the epoch ends the program.
std::uint64_t unix_timestamp();

// 16 fresh random bytes in base64url: always 22 characters.
std::string new_request_nonce();

}  // namespace lumanor::protocol
