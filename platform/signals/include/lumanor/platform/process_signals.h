#pragma once
// The process's signals where Boost.Asio's signal_set, which takes them, does not reach: how
// the process started with one, and ending the process as one does.

namespace lumanor::platform {

// True when the process started with `signal_number` ignored: a shell starts a script's
// background commands so, to keep a Ctrl+C for the script away from them. Ask before anything
// handles the signal.
bool signal_ignored(int signal_number);

// Ends the process at once as `signal_number`'s default action does, from any thread: the
// shell sees 128 + its number, and no destructor or exit handler runs. For a signal whose
// default leaves the process running, and for SIGQUIT (whose default would dump core), the
// process exits with that status all the same.
[[noreturn]] void end_by_signal(int signal_number);

}  // namespace lumanor::platform
