#pragma once
// The agent's frame pipeline, one call per frame tick of the session task: pick the picture
// (the selected monitor, or the synthetic pattern), fit it to the session's profile, encode it
// under the size limit, seal it with the session's frame key and wrap it in a relay frame
// message. Keeps no state between frames: the monitors are listed afresh every time.
//
// Runs synchronously on the session task's thread (the main thread); blocks it for one frame.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "frames/frame_profile.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::agent {

// The relay frame message {"type":"relay","seq":seq,"payload":{"kind":"frame","envelope":…}}.
// `frame_key` is the session's frame ChannelKey; sealing advances its sequence.
// `selected_monitor` is the session's selection: set to 0 when it is not below the monitor
// count (and by a synthetic frame).
// Throws the Errors of listing, capture, encoding and the size limit unchanged, and a sealing
// failure as its protocol error.
nlohmann::json capture_frame_message(protocol::ChannelKey& frame_key, std::uint64_t seq, bool synthetic,
                                     std::uint16_t& selected_monitor, const FrameProfile& profile);

}  // namespace lumanor::agent
