#pragma once
// Ids from the control plane placed into request paths. Pure; any thread.

#include <string>
#include <string_view>

namespace lumanor::client_core {

// The id as one path segment: letters, digits, "-", "_" and "~" stay, every other byte ("/" and
// "." included) becomes "%" and two upper-case hex digits, so an id can never add segments or
// step out with "..". The signature covers the path with the encoded segment.
std::string encode_path_segment(std::string_view id);

}  // namespace lumanor::client_core
