#pragma once
// The desktop program: the network thread and the operator's window, run on the calling thread
// until the operator closes the window.
//
// Starts the network thread first; when it cannot be started its std::system_error leaves
// unchanged and no window opens. When the window or its drawing surface cannot be made, waits
// for the network thread's start-up to end, then throws Error "desktop UI failed: {reason}".
// Returns once the window is closed, without waiting for the network thread, which ends after
// its current command (or with the process).

#include <filesystem>
#include <string>

namespace lumanor::controller {

void run_desktop(std::string server, std::filesystem::path identity_path);

}  // namespace lumanor::controller
