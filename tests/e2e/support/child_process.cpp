/*
 * Runs one child with standard input from nowhere and both outputs on pipes, gathering them into
 * collected_ through collect(), a poll loop shared by every wait and by the destructor.
 * wait_for_output and wait_for_error_output return once a text appears; wait() reads until both
 * pipes end, reaps the child and hands over what was gathered, after which the other calls throw
 * logic_error. A child not waited for is killed, reaped and drained for at most DRAIN_LIMIT when
 * dropped. Each path that ends the child fails the test when its error output holds a sanitizer
 * report.
 */
#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

#include <gtest/gtest.h>

#include "lumanor/test_support/sanitizer_report.h"
#include "lumanor/test_support/spawn.h"

namespace lumanor::e2e {
namespace {

// How long a killed child's pipes may take to reach their end: longer only when something
// the child started still holds them.
constexpr std::chrono::seconds DRAIN_LIMIT(2);

// Reads what is available; false once the pipe reached its end.
bool drain(int fd, std::string& into) {
  char buffer[4096];
  const auto count = ::read(fd, buffer, sizeof buffer);
  if (count > 0) into.append(buffer, static_cast<std::size_t>(count));
  // EINTR counts as still open so the caller polls again; any other read error ends the pipe as
  // end of file does.
  return count > 0 || (count < 0 && errno == EINTR);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment) {
  // Joined with spaces only for failure messages, e.g. {"ip", "netns", "list"} gives "ip netns
  // list".
  for (const auto& argument : argv) command_ += (command_.empty() ? "" : " ") + argument;
  const auto process = test_support::spawn_process(argv, {.input = test_support::ChildStream::null,
                                                          .output = test_support::ChildStream::pipe,
                                                          .error = test_support::ChildStream::pipe,
                                                          .environment = environment});
  pid_ = process.pid;
  out_fd_ = process.output;
  err_fd_ = process.error;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The never-done predicate drains both pipes to their end or the deadline, so a report written
    // just before the kill still reaches the sanitizer check.
    collect(std::chrono::steady_clock::now() + DRAIN_LIMIT, [] { return false; });
    fail_on_sanitizer_report();
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

template <class Done>
bool ChildProcess::collect(std::chrono::steady_clock::time_point deadline, Done done) {
  // done() is tested before each poll, so text already gathered returns at once without reading
  // more.
  while (!done() && (out_open_ || err_open_)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A closed pipe gets descriptor -1, which poll skips and reports with no events.
    pollfd fds[] = {{out_open_ ? out_fd_ : -1, POLLIN, 0}, {err_open_ ? err_fd_ : -1, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      throw std::system_error(errno, std::generic_category(), "poll");
    }
    // Any event, including POLLHUP, leads to a read; a zero-byte read then marks the pipe closed.
    if (out_open_ && fds[0].revents != 0) out_open_ = drain(out_fd_, collected_.out);
    if (err_open_ && fds[1].revents != 0) err_open_ = drain(err_fd_, collected_.err);
  }
  return done();
}

bool ChildProcess::wait_for_text(const std::string& stream, std::string_view text, std::chrono::milliseconds limit) {
  if (pid_ <= 0) throw std::logic_error("child already waited for");
  return collect(std::chrono::steady_clock::now() + limit, [&] { return stream.find(text) != std::string::npos; });
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds limit) {
  return wait_for_text(collected_.out, text, limit);
}

bool ChildProcess::wait_for_error_output(std::string_view text, std::chrono::milliseconds limit) {
  return wait_for_text(collected_.err, text, limit);
}

void ChildProcess::signal(int signal_number) {
  if (pid_ <= 0) throw std::logic_error("child already waited for");
  if (::kill(pid_, signal_number) != 0) throw std::system_error(errno, std::generic_category(), "kill");
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) throw std::logic_error("child already waited for");
  // Done means both pipes reached their end, which follows the child's exit only when nothing it
  // started still holds them.
  if (!collect(std::chrono::steady_clock::now() + limit, [&] { return !out_open_ && !err_open_; })) {
    collected_.timed_out = true;
    ::kill(pid_, SIGKILL);
  }
  // Checked before collected_ is moved out below.
  fail_on_sanitizer_report();
  ProcessResult result = std::move(collected_);
  int wait_status = 0;
  ::waitpid(pid_, &wait_status, 0);
  // Marks the child as reaped, so the destructor neither kills nor reaps it again.
  pid_ = -1;
  // A child that timed out or died by a signal keeps the status collected_ already held.
  if (WIFEXITED(wait_status) && !result.timed_out) result.status = WEXITSTATUS(wait_status);
  return result;
}

void ChildProcess::fail_on_sanitizer_report() const {
  const auto report = test_support::sanitizer_reports(collected_.err);
  if (!report.empty()) ADD_FAILURE() << command_ << " reported a fault:\n" << report;
}

ProcessResult run_process(std::vector<std::string> argv, const Environment& environment,
                          std::chrono::milliseconds limit) {
  ChildProcess child(std::move(argv), environment);
  return child.wait(limit);
}

}  // namespace lumanor::e2e
