// A child process for tests: its standard output on a pipe, read line by line or searched for a
// text with a time limit; its standard input and error shared with the test or on pipes; its
// environment the test's own or an explicit one. Always reaped. A sanitizer report in a
// collected standard error fails the running test, whatever the test checks of the child (one in
// a shared standard error fails it through ctest).
//
// Ownership: the object owns the process; the destructor ends a child still running (SIGTERM,
// then SIGKILL after a grace period, or SIGKILL at once when the grace is zero) and reaps it.
// Not thread-safe: one thread uses an instance. Move-only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumanor/test_support/spawn.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::test_support {

using Environment = std::vector<std::string>;  // "NAME=value" entries

struct ChildOptions {
  std::optional<Environment> environment;    // none: the test's own
  ChildStream input = ChildStream::inherit;  // pipe: for write_line
  ChildStream error = ChildStream::inherit;  // pipe: collected into err()
  // How long the end lets the child exit after SIGTERM; zero: SIGKILL at once.
  std::chrono::milliseconds grace = std::chrono::seconds(3);
};

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the child was killed or died by a signal
  bool timed_out = false;
  std::string out;
  std::string err;
};

class ChildProcess {
 public:
  // argv[0] is an absolute path; throws std::runtime_error when the child cannot start.
  explicit ChildProcess(const std::vector<std::string>& argv, ChildOptions options = {});
  // A program under test: only `environment`, no input, both outputs collected, killed at
  // once at the end.
  ChildProcess(const std::vector<std::string>& argv, const Environment& environment);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of the child's standard output without its line feed; nullopt when the
  // child closed it or `limit` passed first.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);

  // Collects the output while the child runs until its standard output holds `text`; false
  // when the child closed its output or `limit` passed first (the child is left running).
  bool wait_for_output(std::string_view text, std::chrono::milliseconds limit);
  // The same for its collected standard error (where the programs print diagnostics such as
  // a switch of transport).
  bool wait_for_error_output(std::string_view text, std::chrono::milliseconds limit);

  // What the child wrote so far, as far as it was read.
  const std::string& out() const { return collected_.out; }
  const std::string& err() const { return collected_.err; }

  // Throws std::runtime_error when the child does not take it.
  void write_line(const std::string& line);

  // Collects the output until the child ends; kills it when `limit` passes first. The result
  // holds all the output, also what was read before.
  ProcessResult wait(std::chrono::milliseconds limit = HANG_LIMIT);

  // Ends the child as the destructor does, with this grace. Safe to call twice.
  void stop(std::chrono::milliseconds grace);
  void stop() { stop(grace_); }
  // Ends the child at once, as a crash or a power cut would.
  void kill_now() { stop(std::chrono::milliseconds::zero()); }

  pid_t pid() const { return pid_; }

  // Sends the child `signal_number` (SIGINT, SIGTERM, ...), as a terminal or a session's end
  // would; its end is then taken with wait().
  void signal(int signal_number);

 private:
  // Reads the output pipes until `done` holds, they reached their end, or the deadline passed;
  // returns whether `done` holds.
  template <class Done>
  bool collect(std::chrono::steady_clock::time_point deadline, Done done);
  bool wait_for_text(const std::string& stream, std::string_view text, std::chrono::milliseconds limit);
  void close_pipes();
  void fail_on_sanitizer_report() const;

  std::string command_;  // for reports
  std::chrono::milliseconds grace_;
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  ProcessResult collected_;
  std::size_t lines_read_ = 0;  // how much of collected_.out read_line has returned
};

// Starts `argv` as a program under test and waits for it.
ProcessResult run_process(std::vector<std::string> argv, const Environment& environment,
                          std::chrono::milliseconds limit = HANG_LIMIT);

}  // namespace lumanor::test_support
