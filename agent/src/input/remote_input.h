#pragma once
// The agent's input path: a session message in, at most one operator action out.
//
// Runs synchronously inside the session task, between frame ticks; the keys, the selection
// and the session's input are that task's alone, so nothing here locks.

#include <cstdint>

#include <nlohmann/json.hpp>

#include "input/monitor_rect.h"
#include "input/session_input.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::agent {

// Handles one received session message:
// - anything but a relay input message with an envelope is ignored, silently;
// - the envelope is read and opened with the session's input key (which moves the replay
//   guard even for an event that is then discarded); a text holding a control character other
//   than tab and the line ends is refused as "input event is invalid", as the opening refuses
//   a NUL;
// - select_monitor sets `selected_monitor` and prints "selected_monitor=N", with or without
//   input permission;
// - without input permission any other event prints
//   "remote_input_discarded=permission_not_granted" on standard error and is dropped;
// - with it, the monitor at `selected_monitor` (the first one when the index names none; the
//   selection itself is left alone) receives the event through `input`.
// Throws the reader's, the opening's, the monitor list's or the injection's Error unchanged;
// the session ends with it.
void handle_remote_input(const nlohmann::json& message, protocol::SessionKeys& keys, bool input_allowed,
                         std::uint16_t& selected_monitor, const ListMonitors& list_monitors, SessionInput& input);

}  // namespace lumanor::agent
