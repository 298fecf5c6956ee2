/*
 * Runs a program as a child and gathers what it writes while a test waits on it. Its standard
 * output is always piped back, and its input and error are set up as the options ask. Every
 * reading method goes through collect, which polls both pipes until a condition holds, a deadline
 * passes or both pipes have reached their end. Output builds up in collected_, and read_line moves
 * lines_read_ through it without removing any text. Both wait and stop end the child, check its
 * standard error for a sanitizer report, and leave pid_ at -1, after which the methods that check
 * pid_ throw std::logic_error.
 */
#include "lumanor/test_support/child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <gtest/gtest.h>

#include "lumanor/test_support/sanitizer_report.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::test_support {
namespace {

// How long an ended child's standard error may take to reach its end: longer only when
// something the child started still holds it.
constexpr std::chrono::seconds DRAIN_LIMIT(2);

// Reads what is available; closes the pipe and sets it to -1 once it reached its end.
void drain(int& fd, std::string& into) {
  // One read per call: collect calls this only after poll has reported the pipe, so it does not
  // block. A read of 0 means the writer closed its end. EINTR and EAGAIN leave the pipe open for
  // the next poll, and any other error closes it just as an end does.
  char buffer[4096];
  const auto count = ::read(fd, buffer, sizeof buffer);
  if (count > 0) into.append(buffer, static_cast<std::size_t>(count));
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
    ::close(fd);
    fd = -1;
  }
}

void close_if_open(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

// command_ joins the arguments with single spaces and appears only in messages. Standard output is
// piped whatever the options ask.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, ChildOptions options) : grace_(options.grace) {
  for (const auto& argument : argv) command_ += (command_.empty() ? "" : " ") + argument;
  const SpawnedProcess process = spawn_process(argv, {.input = options.input,
                                                      .output = ChildStream::pipe,
                                                      .error = options.error,
                                                      .environment = std::move(options.environment)});
  pid_ = process.pid;
  in_fd_ = process.input;
  out_fd_ = process.output;
  err_fd_ = process.error;
}

// Gives no input, pipes standard error so that a sanitizer report can be found there, and sets a
// zero grace.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment)
    : ChildProcess(argv, {.environment = environment,
                          .input = ChildStream::null,
                          .error = ChildStream::pipe,
                          .grace = std::chrono::milliseconds::zero()}) {}

// The moved-from object keeps pid -1 and no descriptors, so its destructor's stop leaves the child
// alone.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : command_(std::move(other.command_)),
      grace_(other.grace_),
      pid_(std::exchange(other.pid_, -1)),
      in_fd_(std::exchange(other.in_fd_, -1)),
      out_fd_(std::exchange(other.out_fd_, -1)),
      err_fd_(std::exchange(other.err_fd_, -1)),
      collected_(std::move(other.collected_)),
      lines_read_(other.lines_read_) {}

ChildProcess::~ChildProcess() { stop(); }

template <class Done>
bool ChildProcess::collect(std::chrono::steady_clock::time_point deadline, Done done) {
  // Once both pipes have reached their end, nothing more can arrive, so the condition is returned
  // as it stands.
  while (!done() && (out_fd_ >= 0 || err_fd_ >= 0)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The condition was just checked and found false, so a passed deadline returns false without
    // another poll.
    if (left.count() < 0) return false;
    // A closed pipe stays in the array as -1, which poll skips, so both places keep their meaning.
    pollfd fds[] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    // On EINTR the revents stay 0, so neither pipe is drained and the loop works out the time left
    // again.
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "poll");
    // Nothing was read on a timeout, so this is the value that was just checked.
    if (ready == 0) return done();
    if (out_fd_ >= 0 && fds[0].revents != 0) drain(out_fd_, collected_.out);
    if (err_fd_ >= 0 && fds[1].revents != 0) drain(err_fd_, collected_.err);
  }
  return done();
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  // lines_read_ is the offset just past the last line handed out, and the newline search starts
  // there. Example: with out "ab\ncd" and lines_read_ 0, end is 2, the line is "ab" and
  // lines_read_ becomes 3; "cd" comes back only once its newline arrives.
  const auto line_end = [&] { return collected_.out.find('\n', lines_read_); };
  // The newline search below decides the result, so a child whose output ends mid-line gives
  // nullopt for the unfinished tail.
  collect(std::chrono::steady_clock::now() + limit, [&] { return line_end() != std::string::npos; });
  const auto end = line_end();
  if (end == std::string::npos) return std::nullopt;
  std::string line = collected_.out.substr(lines_read_, end - lines_read_);
  lines_read_ = end + 1;
  return line;
}

bool ChildProcess::wait_for_text(const std::string& stream, std::string_view text, std::chrono::milliseconds limit) {
  if (pid_ <= 0) throw std::logic_error("child already ended");
  // stream refers to a member of collected_, so the condition sees the text that drain appends
  // during the wait.
  return collect(std::chrono::steady_clock::now() + limit, [&] { return stream.find(text) != std::string::npos; });
}

bool ChildProcess::wait_for_output(std::string_view text, std::chrono::milliseconds limit) {
  return wait_for_text(collected_.out, text, limit);
}

bool ChildProcess::wait_for_error_output(std::string_view text, std::chrono::milliseconds limit) {
  return wait_for_text(collected_.err, text, limit);
}

// Loops until the whole line is written. When the input was not piped, in_fd_ is -1, write fails,
// and this throws.
void ChildProcess::write_line(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(in_fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("could not write to " + command_);
    written += static_cast<std::size_t>(n);
  }
}

void ChildProcess::signal(int signal_number) {
  if (pid_ <= 0) throw std::logic_error("child already ended");
  if (::kill(pid_, signal_number) != 0) throw std::system_error(errno, std::generic_category(), "kill");
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) throw std::logic_error("child already ended");
  // Closing the child's input first lets a child that reads until end-of-file finish.
  close_if_open(in_fd_);
  // Both pipes reach their end only when every holder of the child's ends has closed them. Past
  // the limit the child is killed with SIGKILL and the result is marked as timed out.
  if (!collect(std::chrono::steady_clock::now() + limit, [&] { return out_fd_ < 0 && err_fd_ < 0; })) {
    collected_.timed_out = true;
    ::kill(pid_, SIGKILL);
  }
  // Checked before collected_ is moved from, since the report is searched for in collected_.err.
  fail_on_sanitizer_report();
  ProcessResult result = std::move(collected_);
  int wait_status = 0;
  while (::waitpid(pid_, &wait_status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  close_pipes();
  // status is set only for a normal exit within the limit. On death by a signal, or on a timeout,
  // it keeps the value ProcessResult starts with.
  if (WIFEXITED(wait_status) && !result.timed_out) result.status = WEXITSTATUS(wait_status);
  return result;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  // What it writes from now on goes nowhere: a full pipe must not hold up its exit.
  close_if_open(in_fd_);
  close_if_open(out_fd_);
  // Skipped once wait or an earlier stop has reaped the child, because pid_ is -1 then.
  if (pid_ > 0) {
    // pid_ is cleared before any signal is sent, so a later stop or the destructor skips this
    // block.
    const pid_t pid = std::exchange(pid_, -1);
    const auto reaped = [pid] { return ::waitpid(pid, nullptr, WNOHANG) != 0; };
    // SIGKILL follows at once when grace is zero, when SIGTERM cannot be sent, or when the child
    // is not reaped within grace, polled every 10 ms. The blocking waitpid then reaps it.
    if (grace.count() == 0 || ::kill(pid, SIGTERM) != 0 || !wait_until(reaped, grace, std::chrono::milliseconds(10))) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    // With only standard error left open and a condition that never holds, this reads until that
    // pipe ends or DRAIN_LIMIT passes.
    collect(std::chrono::steady_clock::now() + DRAIN_LIMIT, [] { return false; });
    fail_on_sanitizer_report();
  }
  close_pipes();
}

void ChildProcess::close_pipes() {
  close_if_open(in_fd_);
  close_if_open(out_fd_);
  close_if_open(err_fd_);
}

void ChildProcess::fail_on_sanitizer_report() const {
  const auto report = sanitizer_reports(collected_.err);
  // ADD_FAILURE is not fatal, so the test goes on and the child is still cleaned up.
  if (!report.empty()) ADD_FAILURE() << command_ << " reported a fault:\n" << report;
}

ProcessResult run_process(std::vector<std::string> argv, const Environment& environment,
                          std::chrono::milliseconds limit) {
  ChildProcess child(argv, environment);
  return child.wait(limit);
}

}  // namespace lumanor::test_support
