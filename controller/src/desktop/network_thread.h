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
// if any, has ended; at the program's end (NetworkThread::finish) the commands still waiting
// are dropped. The event sender is released last, so a closed event channel means the thread's
// work is over.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/desktop_messages.h"
#include "desktop/session_settings.h"
#include "lumanor/client_core/termination_signals.h"

namespace lumanor::controller {

inline constexpr std::string_view NETWORK_THREAD_NAME = "lumanor-desktop-network";

// What ties the thread to the program's end; tests that run the thread alone leave it empty.
struct ProgramEnd {
  // Each session is attached while it runs, so that SIGINT, SIGTERM and SIGHUP stop it in order.
  client_core::TerminationSignals* signals = nullptr;
  // Once true, the thread takes no further command and starts no further session.
  std::shared_ptr<const std::atomic<bool>> closing;
};

// The thread's whole life, on the calling thread; returns when the thread would end. Sessions
// run with `session_settings` (tests shorten the waits and keep WebRTC on loopback).
void network_worker(std::string server, std::filesystem::path identity_path, CommandReceiver commands,
                    EventSender events, StopFlag stop_requested, DesktopSessionSettings session_settings = {},
                    ProgramEnd program_end = {});

// The network thread as the desktop program holds it: started at once, finished before the
// program ends, so that the process never exits while the thread is inside a socket or OpenSSL.
class NetworkThread {
 public:
  // Starts the thread, named NETWORK_THREAD_NAME, with the program's end tied to `signals`.
  // Throws std::system_error when no thread can be started.
  NetworkThread(std::string server, std::filesystem::path identity_path, CommandReceiver commands, EventSender events,
                StopFlag stop_requested, client_core::TerminationSignals& signals);
  NetworkThread(const NetworkThread&) = delete;
  NetworkThread& operator=(const NetworkThread&) = delete;
  // A thread that finish() could not wait for is left to end with the process.
  ~NetworkThread();

  // Once the window's command sender is gone: the thread takes no further command, a running
  // session is stopped in order (its "stop" sent, its end call made), and the thread's end is
  // awaited for at most `limit`, its events taken and dropped meanwhile so that its sends go on
  // succeeding. True once the thread has ended and is joined; false while it still runs.
  bool finish(EventReceiver& events, std::chrono::milliseconds limit);

 private:
  StopFlag stop_requested_;
  std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

}  // namespace lumanor::controller
