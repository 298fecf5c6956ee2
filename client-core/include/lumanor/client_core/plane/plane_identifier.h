#pragma once
// The identifiers a control plane hands out that the programs store, send back in headers and
// print as whole lines (device ids, pairing codes). A hostile plane must not be able to forge
// further output lines, terminal escapes or an identity file of any size through them.
// Pure; any thread.

#include <cstddef>
#include <string_view>

namespace lumanor::client_core {

inline constexpr std::size_t MAX_PLANE_IDENTIFIER_BYTES = 128;
inline constexpr std::string_view INVALID_DEVICE_ID = "invalid device id from control plane";
inline constexpr std::string_view INVALID_PAIRING_CODE = "invalid pairing code from control plane";

// True when `text` is not empty, at most 128 bytes, a valid HTTP header value, and prints
// exactly as it stands (no C1 control, well-formed UTF-8).
bool is_valid_plane_identifier(std::string_view text);

// Throws Error(`failure`) unless is_valid_plane_identifier(text).
void check_plane_identifier(std::string_view text, std::string_view failure);

}  // namespace lumanor::client_core
