#pragma once
// Private network namespaces for process-level tests of session routes, made with
// `ip netns add`. Every interface, address and route a test makes lives inside its own
// namespaces: the host's interfaces are never touched.
//
// A namespace is named "lumanor-test-<pid>-<n>-<role>" after the test process that made it.
// The destructor kills what still runs inside and deletes it; a test that is killed before
// that leaves its namespaces behind, and the next fixture made on the machine removes every one
// whose process is gone (remove_stale_namespaces).
//
// Needs root (CAP_SYS_ADMIN and a writable /run/netns); namespaces_unavailable() says why not.
// One thread uses an instance.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::e2e {

// Runs /usr/sbin/ip with `args`; throws std::runtime_error with its error output on failure.
void run_ip(const std::vector<std::string>& args);

// Why this process cannot make network namespaces, or nullopt when it can (it makes and deletes
// one to find out).
std::optional<std::string> namespaces_unavailable();

// Deletes the test namespaces of processes that no longer run, and kills what runs inside them.
void remove_stale_namespaces();

class NetworkNamespace {
 public:
  // Makes the namespace with its loopback up. Throws std::runtime_error when `ip` fails.
  explicit NetworkNamespace(std::string_view role);
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  const std::string& name() const { return name_; }

  // `ip netns exec NAME argv...`: argv run inside; `ip` replaces itself with the program, so the
  // process id is the program's.
  std::vector<std::string> exec(const std::vector<std::string>& argv) const;

  // Runs `task` on a thread of this process that has entered the namespace, and waits for it;
  // sockets it opens belong to the namespace for good. Rethrows what `task` throws.
  void run_inside(const std::function<void()>& task) const;

 private:
  std::string name_;
};

}  // namespace lumanor::e2e
