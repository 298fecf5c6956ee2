#pragma once
// Text for showing bytes that should be UTF-8 but may not be (a server's error body).
// Pure; any thread.

#include <string>
#include <string_view>

namespace lumanor::client_core {

// The bytes with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// subpart of an ill-formed sequence (the usual Unicode practice).
std::string utf8_lossy(std::string_view bytes);

}  // namespace lumanor::client_core
