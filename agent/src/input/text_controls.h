#pragma once
// Which operator text may be typed at all. Text is typed as characters, past the key
// allowlist: a control character in it would reach an application as the shortcut the
// allowlist refuses (U+0003 is Ctrl+C to a terminal, U+001B starts an escape sequence).
// Pure; any thread.

#include <string_view>

namespace lumanor::agent {

// True when `text` (UTF-8) holds a C0 control other than tab, line feed and carriage return,
// DEL, or a C1 control. Tab is typed as the Tab key, line feed and carriage return as Return.
bool holds_refused_control(std::string_view text);

}  // namespace lumanor::agent
