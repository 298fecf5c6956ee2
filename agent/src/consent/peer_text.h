#pragma once
// Makes text that another party chose safe to show inside a consent question.

#include <string>
#include <string_view>

namespace lumanor::agent {

// The longest peer text shown, in characters; longer text is cut and ends in "…".
inline constexpr std::size_t PEER_TEXT_MAX_CHARACTERS = 64;

// The controller's display name and device id come from the control plane and another user.
// Line breaks, other control characters and bidirectional-override characters in them could
// forge the rest of the question (for example a fake line that says the session is
// view-only), and invisible characters or wide spaces could disguise a name as another or push
// the rest of the line away, so each such character (every control and format character, every
// default-ignorable code point, every space but U+0020, the symbols fonts draw blank), and each
// ill-formed UTF-8 sequence, is shown as U+FFFD, and a run of spaces as one space; the result
// is cut to PEER_TEXT_MAX_CHARACTERS characters.
std::string displayable_peer_text(std::string_view text);

}  // namespace lumanor::agent
