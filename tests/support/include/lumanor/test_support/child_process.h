// A child process for tests: spawned with its stdout on a pipe (stderr shared
// with the test, so its diagnostics show in the test output), read line by line
// with a deadline, and always reaped.
//
// Ownership: the object owns the process; the destructor stops it (SIGTERM,
// then SIGKILL after a grace period) and reaps it. Not thread-safe: one thread
// uses an instance. Move-only.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumanor::test_support {

class ChildProcess {
public:
    // Starts argv[0] (an absolute path) with argv; throws std::runtime_error when it cannot.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of the child's stdout without its line feed; nullopt when the
    // child closed stdout or the timeout passed first.
    std::optional<std::string> read_line(std::chrono::milliseconds timeout);

    // Waits for the child to exit by itself and returns its exit status (128 + signal when killed).
    int wait();

    // SIGTERM, up to `grace` for it to exit, then SIGKILL; reaps. Safe to call twice.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(3));

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    std::string buffered_;
};

}  // namespace lumanor::test_support
