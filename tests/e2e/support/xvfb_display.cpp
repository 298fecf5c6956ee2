#include "xvfb_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>
#include <vector>

namespace lumanor::e2e {
namespace {

constexpr int READY_FD = 3;
constexpr int START_LIMIT_MS = 10000;

// Xvfb writes the display number and a line break to READY_FD once it accepts clients.
std::string read_display_number(int fd) {
  std::string number;
  while (number.empty() || number.back() != '\n') {
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, START_LIMIT_MS) <= 0) throw std::runtime_error("Xvfb did not start");
    char c = 0;
    if (::read(fd, &c, 1) != 1) throw std::runtime_error("Xvfb ended before it was ready");
    number += c;
  }
  number.pop_back();
  return number;
}

}  // namespace

XvfbDisplay::XvfbDisplay() {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  if (ready[1] == READY_FD) {
    // dup2 onto itself would keep close-on-exec; move the end out of the way first.
    const int moved = ::fcntl(ready[1], F_DUPFD_CLOEXEC, READY_FD + 1);
    ::close(ready[1]);
    ready[1] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ready[1], READY_FD);
  // -noreset: by default the server resets whenever its last client leaves, and a program that
  // connects during the reset (right after a dialog answerer's probe, say) is turned away.
  std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", std::to_string(READY_FD), "-nolisten", "tcp", "-noreset",
                                   "-screen", "0", "1280x800x24"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  char* no_environment[] = {nullptr};
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), no_environment);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (spawned != 0) {
    ::close(ready[0]);
    pid_ = -1;
    throw std::system_error(spawned, std::generic_category(), "spawn Xvfb");
  }
  try {
    name_ = ":" + read_display_number(ready[0]);
  } catch (...) {
    ::close(ready[0]);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw;
  }
  ::close(ready[0]);
}

XvfbDisplay::~XvfbDisplay() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace lumanor::e2e
