#pragma once
// The desktop program: the network thread and the operator's window, run on the calling thread
// until the operator closes the window.
//
// Starts the network thread first; when it cannot be started its std::system_error leaves
// unchanged and no window opens. When the window or its drawing surface cannot be made, waits
// for the network thread's start-up to end, then throws Error "desktop UI failed: {reason}".
//
// The window closes when the operator closes it, or when SIGINT, SIGTERM or SIGHUP stopped a
// session (`signals`; without a session a signal ends the process). However it closes, a
// running session is then stopped in order, as "Stop session" stops it, and the network thread
// ends after its current command: the commands still waiting are dropped. Returns once the
// thread has ended, waiting at most NETWORK_END_LIMIT for it; a thread still busy then (a call
// to a plane that does not answer) is not waited for, and the process ends at once after the
// error report, with status 1 (or 128 + the signal's number), without the destructors of static
// objects, which that call may still use.

#include <chrono>
#include <filesystem>
#include <string>

#include "lumanor/client_core/termination_signals.h"

namespace lumanor::controller {

// Long enough for a session's orderly end: its "stop" (at most a second), its end call and the
// refresh after it, from a plane that answers.
inline constexpr std::chrono::seconds NETWORK_END_LIMIT{5};

void run_desktop(std::string server, std::filesystem::path identity_path, client_core::TerminationSignals& signals);

}  // namespace lumanor::controller
