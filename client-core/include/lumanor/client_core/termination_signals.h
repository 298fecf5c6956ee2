#pragma once
// The request to end a program (SIGINT, SIGTERM, or whichever signals it names) as a stop of
// its running session in order. It knows neither program: a program attaches each session's
// StopSignal while the session runs and asks, at its end, which status to end with.
//
// Contract:
// - While no session is attached, a signal ends the process at once, as its default action
//   does: the shell sees 128 + the signal's number.
// - While one is attached (`attach`, undone when the Attachment is dropped), the first signal
//   raises that session's StopSignal and is kept (`taken`): the program lets the session end in
//   order, then ends with `exit_status`, 128 + the signal's number.
// - Once a signal was taken, a session attached later is stopped at once, and any further
//   signal ends the process at once, as its default action does: the way out of a stop that
//   does not end. When that comes while the session is still attached, the session's
//   `before_forced_end` runs first, on the signals' thread: the last word of a session that
//   holds something outside the process (the agent's keys and buttons held down on the X
//   server), which its orderly stop would have let go.
// - A signal that the process started with ignored (a script's background command) stays
//   ignored.
//
// Signals are taken on a thread of the object's own; any thread may attach and ask. One session
// is attached at a time. Make one per process before the threads that run sessions, and drop
// every Attachment before it; dropping it gives the signals back their default actions.
//
//   TerminationSignals signals({platform::interrupt_signal, platform::terminate_signal});
//   StopSignal stop;
//   {
//     const auto attached = signals.attach(stop);
//     run_session(..., stop);                  // a signal stops it in order
//   }
//   return signals.exit_status(status);        // 128 + the signal's number after one

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>

#include "lumanor/client_core/sockets/stop_signal.h"

namespace lumanor::client_core {

class TerminationSignals {
 public:
  // Detaches its session when dropped.
  class Attachment {
   public:
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment() { signals_.detach(); }

   private:
    friend class TerminationSignals;
    explicit Attachment(TerminationSignals& signals) : signals_(signals) {}
    TerminationSignals& signals_;
  };

  // Takes `signal_numbers` from now on. Throws boost::system::system_error when the OS refuses.
  explicit TerminationSignals(std::initializer_list<int> signal_numbers);
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;
  ~TerminationSignals();

  // `stop` is raised by the first signal (at once when one was taken already). Throws
  // std::logic_error while another session is attached.
  // `before_forced_end`, when given, runs on a later signal, just before the process ends; it
  // must be safe to call from another thread, must not wait for the session, and must not use
  // this object. The attachment cannot be dropped while it runs, so what it refers to needs
  // to live only as long as the attachment. What it throws is ignored.
  [[nodiscard]] Attachment attach(StopSignal& stop, std::function<void()> before_forced_end = {});

  // The signal that asked the program to end, once one did.
  std::optional<int> taken() const;
  // 128 + the taken signal's number; `status` while none was taken.
  int exit_status(int status) const;

 private:
  struct Listener;
  void take(int signal_number);
  void detach();

  mutable std::mutex mutex_;
  StopSignal* attached_ = nullptr;
  std::function<void()> before_forced_end_;
  std::optional<int> taken_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace lumanor::client_core
