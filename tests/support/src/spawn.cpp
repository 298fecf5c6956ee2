/*
 * Starts a program with posix_spawn and connects each of its standard streams to the caller's
 * stream, to /dev/null, or to a new pipe. It also makes one pipe for each extra output descriptor
 * asked for. Every pipe end is made close-on-exec, so only the ends dup2'ed onto the child's
 * numbers survive its exec. The test's ends are returned in SpawnedProcess. The child's ends are
 * closed here after the spawn, whether it succeeded or not.
 */
#include "lumanor/test_support/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace lumanor::test_support {
namespace {

// The child's ends are moved above every number they are dup2'ed onto: dup2 onto itself would
// keep close-on-exec and close the descriptor at exec.
constexpr int CHILD_END_FLOOR = 10;

struct Pipe {
  int test_end = -1;
  int child_end = -1;
};

// Example: for standard input the child gets fds[0], the read end, moved to 10 or above, and the
// test keeps fds[1] to write into.
Pipe make_pipe(bool child_reads) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
  const int child_end = child_reads ? fds[0] : fds[1];
  const int moved = ::fcntl(child_end, F_DUPFD_CLOEXEC, CHILD_END_FLOOR);
  ::close(child_end);
  return child_reads ? Pipe{fds[1], moved} : Pipe{fds[0], moved};
}

std::vector<char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The strings must outlive the posix_spawn call, and the list ends with the null pointer that
  // exec expects.
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Sets up one standard stream; returns the test's end of its pipe, or -1.
int attach(posix_spawn_file_actions_t& actions, std::vector<int>& child_ends, ChildStream stream, int number) {
  // Only standard input is read by the child; output and error are written.
  const bool child_reads = number == STDIN_FILENO;
  switch (stream) {
    case ChildStream::inherit:
      return -1;
    case ChildStream::null:
      // The child opens the file when it is spawned, and the test keeps no end.
      posix_spawn_file_actions_addopen(&actions, number, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
      return -1;
    case ChildStream::pipe: {
      const Pipe pipe = make_pipe(child_reads);
      posix_spawn_file_actions_adddup2(&actions, pipe.child_end, number);
      child_ends.push_back(pipe.child_end);
      return pipe.test_end;
    }
  }
  // Reached only with a value outside the three cases.
  return -1;
}

}  // namespace

SpawnedProcess spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options) {
  SpawnedProcess process;
  std::vector<int> child_ends;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  process.input = attach(actions, child_ends, options.input, STDIN_FILENO);
  process.output = attach(actions, child_ends, options.output, STDOUT_FILENO);
  process.error = attach(actions, child_ends, options.error, STDERR_FILENO);
  // Each extra descriptor gets a pipe that the child writes into; the test's read ends are listed
  // in the same order as output_descriptors.
  for (const int number : options.output_descriptors) {
    const Pipe pipe = make_pipe(false);
    posix_spawn_file_actions_adddup2(&actions, pipe.child_end, number);
    child_ends.push_back(pipe.child_end);
    process.outputs.push_back(pipe.test_end);
  }
  const auto arguments = c_strings(argv);
  // Without an environment of its own, the child gets this process's environ.
  const auto environment = options.environment ? c_strings(*options.environment) : std::vector<char*>{};
  const int error = ::posix_spawn(&process.pid, arguments[0], &actions, nullptr, arguments.data(),
                                  options.environment ? environment.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  for (const int fd : child_ends) ::close(fd);
  // On failure the test's ends are closed too, so no descriptor is left open when the exception is
  // thrown.
  if (error != 0) {
    for (const int fd : {process.input, process.output, process.error}) {
      if (fd >= 0) ::close(fd);
    }
    for (const int fd : process.outputs) ::close(fd);
    throw std::runtime_error("cannot start " + argv.front() + ": " + std::strerror(error));
  }
  return process;
}

}  // namespace lumanor::test_support
