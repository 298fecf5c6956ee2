#pragma once
// The process's signals where Boost.Asio's signal_set, which takes them, does not reach: how
// the process started with one, and ending the process as one does.

namespace lumanor::platform {

// The signals that ask a process to end, by name, for a program to say which it takes.
extern const int interrupt_signal;  // Ctrl+C in its terminal
extern const int terminate_signal;  // a plain kill, a service manager's stop
extern const int hang_up_signal;    // its terminal went away
extern const int quit_signal;       // Ctrl+\ in its terminal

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
