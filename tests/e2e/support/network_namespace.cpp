/*
 * Manages named network namespaces through the ip tool. Each name carries this process id and a
 * counter, so one process never repeats a name and a later run can tell which namespaces belong to
 * processes that are gone. Creating one also brings its loopback up and removes it again on
 * failure; destruction and stale cleanup kill whatever runs inside before deleting. run_inside
 * moves a short-lived thread into the namespace with setns.
 */
#include "network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <exception>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "child_process.h"

namespace lumanor::e2e {
namespace {

const std::string IP = "/usr/sbin/ip";
constexpr std::string_view PREFIX = "lumanor-test-";
const std::filesystem::path NAMED_NAMESPACES = "/run/netns";

std::string next_name(std::string_view role) {
  // Shared by every call in the process; e.g. pid 4120 making its third namespace for role "hub"
  // gives "lumanor-test-4120-2-hub".
  static std::atomic<int> made{0};
  return std::string(PREFIX) + std::to_string(::getpid()) + "-" + std::to_string(made++) + "-" + std::string(role);
}

ProcessResult ip(const std::vector<std::string>& args) {
  std::vector<std::string> argv{IP};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, {}, test_support::HANG_LIMIT);
}

// The process ids of what runs inside the namespace.
std::vector<pid_t> pids_inside(const std::string& name) {
  std::vector<pid_t> pids;
  std::istringstream lines(ip({"netns", "pids", name}).out);
  // Reads whitespace-separated ids until the first non-number; empty or failed output gives no
  // ids.
  for (pid_t pid = 0; lines >> pid;) pids.push_back(pid);
  return pids;
}

void kill_inside_and_delete(const std::string& name) {
  for (const pid_t pid : pids_inside(name)) ::kill(pid, SIGKILL);
  // The delete's result is not checked here.
  ip({"netns", "delete", name});
}

// The process id in a test namespace's name, or 0 for any other name.
pid_t owner_of(std::string_view name) {
  // "lumanor-test-4120-2-hub" gives 4120, while "lumanor-test-4120" gives 0 because no '-' follows
  // the number, and "lumanor-test-x" gives 0 because no number parses.
  if (!name.starts_with(PREFIX)) return 0;
  name.remove_prefix(PREFIX.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  return error == std::errc() && end != name.data() + name.size() && *end == '-' ? pid : 0;
}

}  // namespace

void run_ip(const std::vector<std::string>& args) {
  const auto result = ip(args);
  if (result.status != 0) {
    std::string command = "ip";
    for (const auto& arg : args) command += " " + arg;
    throw std::runtime_error(command + " failed: " + result.err);
  }
}

std::optional<std::string> namespaces_unavailable() {
  if (::geteuid() != 0) return "network namespaces need root";
  if (::access(IP.c_str(), X_OK) != 0) return IP + " is not installed";
  const auto name = next_name("probe");
  // Making a real probe namespace checks both the privilege and that /run/netns can be written; it
  // is deleted straight after.
  const auto made = ip({"netns", "add", name});
  if (made.status != 0) return "ip netns add failed: " + made.err;
  ip({"netns", "delete", name});
  return std::nullopt;
}

void remove_stale_namespaces() {
  std::error_code missing;
  // With the error_code overload a missing /run/netns ends the loop at once instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(NAMED_NAMESPACES, missing)) {
    const auto name = entry.path().filename().string();
    const pid_t owner = owner_of(name);
    // Signal 0 only asks whether the process exists; just ESRCH counts as gone, so namespaces of
    // live processes, this one included, are kept.
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) kill_inside_and_delete(name);
  }
}

NetworkNamespace::NetworkNamespace(std::string_view role) : name_(next_name(role)) {
  run_ip({"netns", "add", name_});
  try {
    run_ip({"-n", name_, "link", "set", "lo", "up"});
  } catch (...) {
    kill_inside_and_delete(name_);
    throw;
  }
}

NetworkNamespace::~NetworkNamespace() {
  try {
    // Errors are swallowed so that the destructor never throws.
    kill_inside_and_delete(name_);
  } catch (const std::exception&) {
    // Left for remove_stale_namespaces once this process has gone.
  }
}

std::vector<std::string> NetworkNamespace::exec(const std::vector<std::string>& argv) const {
  // E.g. {"ping", "x"} becomes {"/usr/sbin/ip", "netns", "exec", NAME, "ping", "x"}.
  std::vector<std::string> wrapped{IP, "netns", "exec", name_};
  wrapped.insert(wrapped.end(), argv.begin(), argv.end());
  return wrapped;
}

void NetworkNamespace::run_inside(const std::function<void()>& task) const {
  std::exception_ptr failure;
  // setns moves only the calling thread, so a thread of its own enters and is then dropped.
  std::thread([&] {
    try {
      // O_CLOEXEC keeps the handle out of children started meanwhile by other threads.
      const int handle = ::open((NAMED_NAMESPACES / name_).c_str(), O_RDONLY | O_CLOEXEC);
      if (handle < 0) throw std::system_error(errno, std::generic_category(), "open namespace " + name_);
      const int entered = ::setns(handle, CLONE_NEWNET);
      // Saved before close can overwrite errno.
      const int error = errno;
      ::close(handle);
      if (entered != 0) throw std::system_error(error, std::generic_category(), "setns " + name_);
      task();
    } catch (...) {
      // Captured because an exception leaving a thread's function ends the process; it is rethrown
      // on the caller's thread after join.
      failure = std::current_exception();
    }
  }).join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lumanor::e2e
