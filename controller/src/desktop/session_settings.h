#pragma once
// The waits of a desktop session; the defaults are the program's values, tests shorten them.
// A plain value, read by the session driver on the network thread.

#include <chrono>

#include "lumanor/client_core/session/session_stream_options.h"

namespace lumanor::controller {

struct DesktopSessionSettings {
  // The longest wait for one presence event, between two looks at the operator's Stop.
  std::chrono::milliseconds consent_pass{400};
  // How long one second of the consent wait lasts (consent_wait_length gives 6 to 305 of them).
  std::chrono::milliseconds consent_second{1000};
  // The longest wait of one pass of the active loop, between two drains of the window's input.
  std::chrono::milliseconds tick{200};
  // The longest the operator's stop waits for the input queued before it to go out: more than
  // a tick and the sends of a pass.
  std::chrono::milliseconds stop_grace{500};
  client_core::SessionLimits limits;
};

}  // namespace lumanor::controller
