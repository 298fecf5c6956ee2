#pragma once
// Runs a program as a child process for process-level tests: explicit arguments and
// environment (nothing is inherited), standard output and error captured, and a time limit
// after which the child is killed, so a test can never hang on a program that does. A
// sanitizer report in the child's standard error fails the running test, whatever the test
// checks of the child.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::e2e {

using Environment = std::vector<std::string>;  // "NAME=value" entries

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the child was killed or died by a signal
  bool timed_out = false;
  std::string out;
  std::string err;
};

// A started child. Owned by one test thread; the destructor kills and reaps a child that is
// still running, and reads what it wrote until then.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const Environment& environment);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Collects the output until the child ends; kills it when `limit` passes first. The result
  // holds all the output, also what wait_for_output read before.
  ProcessResult wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Collects the output while the child runs until its standard output holds `text`; false
  // when the child closed its output or `limit` passed first (the child is left running).
  bool wait_for_output(std::string_view text, std::chrono::milliseconds limit);
  // The same for its standard error (where the programs print diagnostics such as a switch of
  // transport).
  bool wait_for_error_output(std::string_view text, std::chrono::milliseconds limit);

  pid_t pid() const { return pid_; }

  // Sends the child `signal_number` (SIGINT, SIGTERM, ...), as a terminal or a session's end
  // would; its end is then taken with wait().
  void signal(int signal_number);

  // What the child wrote so far (as far as wait_for_output read it).
  const std::string& out() const { return collected_.out; }
  const std::string& err() const { return collected_.err; }

 private:
  // Reads both pipes until `done` holds, both reached their end, or the deadline passed;
  // returns whether `done` holds.
  template <class Done>
  bool collect(std::chrono::steady_clock::time_point deadline, Done done);
  bool wait_for_text(const std::string& stream, std::string_view text, std::chrono::milliseconds limit);
  void fail_on_sanitizer_report() const;

  std::string command_;  // for reports
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  bool out_open_ = true;
  bool err_open_ = true;
  ProcessResult collected_;
};

// Starts `argv` and waits for it.
ProcessResult run_process(std::vector<std::string> argv, const Environment& environment,
                          std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace lumanor::e2e
