#include "lumanor/platform/open_url.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "lumanor/protocol/error.h"

extern char** environ;

namespace lumanor::platform {

void open_url(const std::string& url) {
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int failed = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (failed != 0) throw Error("cannot start xdg-open: " + std::string(std::strerror(failed)));
  // The opener ends by itself; a thread of its own collects it so that no zombie stays.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace lumanor::platform
