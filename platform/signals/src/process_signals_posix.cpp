#include "lumanor/platform/process_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace lumanor::platform {

const int interrupt_signal = SIGINT;
const int terminate_signal = SIGTERM;
const int hang_up_signal = SIGHUP;
const int quit_signal = SIGQUIT;

bool signal_ignored(int signal_number) {
  struct sigaction current {};
  if (::sigaction(signal_number, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
}

void end_by_signal(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigemptyset(&default_action.sa_mask);
  ::sigaction(signal_number, &default_action, nullptr);
  // The calling thread takes its own signal: it must not hold it back.
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // A quit asked for from the terminal is a request to end, not a crash to keep a core of.
  if (signal_number != SIGQUIT) ::raise(signal_number);
  ::_exit(128 + signal_number);
}

}  // namespace lumanor::platform
