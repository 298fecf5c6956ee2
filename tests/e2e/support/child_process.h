#pragma once
// Runs a program as a child process for process-level tests: explicit arguments and
// environment (nothing is inherited), standard output and error captured, and a time limit
// after which the child is killed, so a test can never hang on a program that does.

#include <sys/types.h>

#include <chrono>
#include <string>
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
// still running.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const Environment& environment);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Collects the output until the child ends; kills it when `limit` passes first.
  ProcessResult wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// Starts `argv` and waits for it.
ProcessResult run_process(std::vector<std::string> argv, const Environment& environment,
                          std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace lumanor::e2e
