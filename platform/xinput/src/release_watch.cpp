#include "release_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "lumanor/protocol/error.h"
#include "release_watch_records.h"

extern char** environ;

namespace lumanor::platform::x11 {
namespace {

constexpr const char* CANNOT_START = "cannot start the input release watcher";
constexpr const char* PROGRAM_NAME = "lumanor_input_release";
constexpr int READY_LIMIT_MS = 10000;
constexpr auto END_LIMIT = std::chrono::seconds(2);

// Next to the running program when it was installed together with the watcher, else where the
// build put the watcher.
std::string watcher_path() {
  std::error_code error;
  const auto beside = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / PROGRAM_NAME;
  if (!error && ::access(beside.c_str(), X_OK) == 0) return beside.string();
  return LUMANOR_INPUT_RELEASE_PATH;
}

// posix_spawn's attributes and file actions, released however the spawn goes.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

pid_t spawn_watcher(int watcher_end) {
  SpawnSetup setup;
  // The socket is its standard input; nothing else of this process's reaches it, not even its
  // output, which a reader of this process's output would otherwise see held open by it.
  ::posix_spawn_file_actions_adddup2(&setup.actions, watcher_end, STDIN_FILENO);
  ::posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  // A group of its own, no signal blocked, every signal this process handles back to default.
  sigset_t none;
  sigset_t all;
  ::sigemptyset(&none);
  ::sigfillset(&all);
  ::posix_spawnattr_setpgroup(&setup.attributes, 0);
  ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &all);
  ::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const std::string path = watcher_path();
  std::array<char*, 2> argv{const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int failed = ::posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (failed != 0) throw Error(CANNOT_START, {path + ": " + std::generic_category().message(failed)});
  return pid;
}

bool ready(int socket) {
  pollfd readable{socket, POLLIN, 0};
  int polled = 0;
  do {
    polled = ::poll(&readable, 1, READY_LIMIT_MS);
  } while (polled < 0 && errno == EINTR);
  char answer = 0;
  return polled == 1 && ::recv(socket, &answer, 1, MSG_DONTWAIT) == 1 && answer == RELEASE_WATCH_READY;
}

}  // namespace

ReleaseWatch::ReleaseWatch() {
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    throw Error(CANNOT_START, {std::generic_category().message(errno)});
  }
  socket_ = ends[0];
  try {
    pid_ = spawn_watcher(ends[1]);
  } catch (...) {
    ::close(ends[1]);
    ::close(socket_);
    throw;
  }
  ::close(ends[1]);
  if (!ready(socket_)) {
    // Closing the socket ends a watcher that is merely slow.
    end();
    throw Error(CANNOT_START, {"it did not report ready"});
  }
}

ReleaseWatch::~ReleaseWatch() { end(); }

void ReleaseWatch::end() noexcept {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  if (pid_ <= 0) return;
  // It lets go of what is left at once; nothing is left after an orderly end.
  const auto limit = std::chrono::steady_clock::now() + END_LIMIT;
  while (::waitpid(pid_, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
}

void ReleaseWatch::tell(std::uint8_t type, std::uint8_t detail) {
  const std::array<std::uint8_t, 2> record{type, detail};
  ssize_t sent = 0;
  do {
    sent = ::send(socket_, record.data(), record.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // Two bytes into a stream socket go whole or not at all.
  if (sent != static_cast<ssize_t>(record.size())) {
    throw Error("X server rejected remote input event", {"the input release watcher is gone"});
  }
}

}  // namespace lumanor::platform::x11
