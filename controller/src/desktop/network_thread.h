#pragma once
// The desktop program's network thread: every control-plane call and the remote session.
//
// It owns its own runtime, the device identity (loaded, or created, at start) and the
// control-plane client, and shares only the two channels and the stop flag with the window.
// Start-up reports IdentityLoaded, or one Error and ends: "Cannot start network runtime: …",
// "Cannot load protected identity: …", "Invalid server address: …". Then it takes the window's
// commands one at a time, each carried out to its end before the next is taken (commands sent
// meanwhile wait in the channel, in order); a failed command becomes one Error event and the
// thread goes on. It ends once the window's command sender is gone and the running command,
// if any, has ended. The event sender is released last, so a closed event channel means the
// thread's work is over.

#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/desktop_messages.h"
#include "desktop/session_settings.h"

namespace lumanor::controller {

inline constexpr std::string_view NETWORK_THREAD_NAME = "lumanor-desktop-network";

// Starts the network thread and leaves it to end by itself: nobody waits for it. Throws
// std::system_error when no thread can be started.
void start_network_thread(std::string server, std::filesystem::path identity_path, CommandReceiver commands,
                          EventSender events, StopFlag stop_requested);

// The thread's whole life, on the calling thread; returns when the thread would end. Sessions
// run with `session_settings` (tests shorten the waits and keep WebRTC on loopback).
void network_worker(std::string server, std::filesystem::path identity_path, CommandReceiver commands,
                    EventSender events, StopFlag stop_requested, DesktopSessionSettings session_settings = {});

}  // namespace lumanor::controller
