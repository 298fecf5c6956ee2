#pragma once
// Text that a control plane or a peer sent, made safe to print to a terminal, write to a log or
// show in a dialog. Use it for every piece of server text that the programs print (error bodies,
// reasons, names); nothing a server sends reaches a terminal without passing through here.
// Pure; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace lumanor::client_core {

// The most bytes of server text that one printed message carries before it is cut.
inline constexpr std::size_t SERVER_TEXT_LIMIT = 4096;

// `bytes` as UTF-8 text that cannot move a cursor, ring, overwrite a line, end a string early or
// reorder the line it is printed in: every ill-formed UTF-8 sequence, every control character
// (C0 but tab, DEL, C1) and every bidirectional control (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069) becomes U+FFFD. A result longer than `limit` bytes is cut at a character boundary within
// the limit and ends with "…". Reads at most a few bytes past `limit` of the input, so a huge body costs no more than a
// short one.
std::string printable_server_text(std::string_view bytes, std::size_t limit = SERVER_TEXT_LIMIT);

}  // namespace lumanor::client_core
