#pragma once
// The agent's side of the frame pipeline benchmark: whole frames as the session loop asks for
// them (its message written out as text, as the transport sends it), interleaved round by round
// with the steps they are made of, on a changing screen and on a static one.

#include <string>

#include "bench_screens.h"
#include "frames/frame_profile.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::bench {

// Prints the agent's figures for the picture on the screen at `profile` as key=value lines
// whose keys begin with "agent_<name>_", and returns the text of the last frame message of the
// changing screen, for the controller's side.
std::string agent_figures(const std::string& name, ScreenKind kind, const agent::FrameProfile& profile,
                          protocol::ChannelKey& frame_key);

}  // namespace lumanor::bench
