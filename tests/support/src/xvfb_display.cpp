#include "lumanor/test_support/xvfb_display.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

#include "lumanor/test_support/spawn.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::test_support {
namespace {

constexpr int READY_FD = 3;
constexpr int START_LIMIT_MS = std::chrono::milliseconds(HANG_LIMIT).count();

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

XvfbDisplay::XvfbDisplay(const std::string& screen, const std::vector<std::string>& disabled,
                         const std::string& framebuffer_dir) {
  std::vector<std::string> argv{
      "/usr/bin/Xvfb", "-displayfd", std::to_string(READY_FD), "-nolisten", "tcp", "-noreset", "-screen", "0", screen};
  for (const std::string& extension : disabled) argv.insert(argv.end(), {"-extension", extension});
  if (!framebuffer_dir.empty()) argv.insert(argv.end(), {"-fbdir", framebuffer_dir});
  // -noreset: by default the server resets whenever its last client leaves, and a program that
  // connects during the reset (right after a dialog answerer's probe, say) is turned away.
  const auto process = spawn_process(argv, {.input = ChildStream::null,
                                            .output = ChildStream::null,
                                            .error = ChildStream::null,
                                            .environment = std::vector<std::string>{},
                                            .output_descriptors = {READY_FD}});
  pid_ = process.pid;
  const int ready = process.outputs[0];
  try {
    name_ = ":" + read_display_number(ready);
  } catch (...) {
    ::close(ready);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw;
  }
  ::close(ready);
}

XvfbDisplay::~XvfbDisplay() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

}  // namespace lumanor::test_support
