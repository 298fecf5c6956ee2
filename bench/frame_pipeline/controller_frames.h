#pragma once
// The controller's side of the frame pipeline benchmark: each received frame message read,
// opened, decoded and shown in the command-line viewer's window, as the session shows it,
// interleaved round by round with the steps that takes.

#include <string>

#include "lumanor/protocol/session_keys.h"

namespace lumanor::bench {

// Prints the controller's figures for the frame message `text` (sealed for `frame_key`) as
// key=value lines whose keys begin with "controller_<name>_". Shows windows on the display
// named by DISPLAY.
void controller_figures(const std::string& name, const std::string& text, const protocol::ChannelKey& frame_key);

}  // namespace lumanor::bench
