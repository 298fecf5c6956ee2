#pragma once
// A private HTTP proxy for tests of the proxy tunnel: tinyproxy on a free loopback port,
// answering only 127.0.0.1, logging each CONNECT to a file in its own temporary folder, with
// any further configuration lines the test gives (such as "BasicAuth user pass").
// The object owns the process and the folder; the destructor stops one and removes the other.
// One thread uses an instance.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include "lumanor/test_support/child_process.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::client_core::testing {

// A loopback port that nothing listened on a moment ago.
inline std::uint16_t unused_loopback_port() {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (socket_fd < 0 || ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot pick a free loopback port");
  }
  ::close(socket_fd);
  return ntohs(address.sin_port);
}

inline bool accepts_connections(std::uint16_t port) {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(socket_fd);
  return connected;
}

class Tinyproxy {
 public:
  explicit Tinyproxy(std::string_view further_settings = {}) : folder_(make_folder()), port_(unused_loopback_port()) {
    std::ofstream(folder_ / "tinyproxy.conf")
        << "Port " << port_ << "\nListen 127.0.0.1\nAllow 127.0.0.1\n"
        << "Timeout 20\nMaxClients 8\nLogLevel Connect\nLogFile \"" << (folder_ / "tinyproxy.log").string() << "\"\n"
        << further_settings << "\n";
    process_.emplace(std::vector<std::string>{"/usr/bin/tinyproxy", "-d", "-c", (folder_ / "tinyproxy.conf").string()});
    if (!test_support::wait_until([&] { return accepts_connections(port_); }, test_support::HANG_LIMIT,
                                  std::chrono::milliseconds(20))) {
      throw std::runtime_error("tinyproxy did not start");
    }
  }
  ~Tinyproxy() {
    process_.reset();
    std::filesystem::remove_all(folder_);
  }
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::uint16_t port() const { return port_; }

  // Everything logged so far, CONNECT requests included.
  std::string log() const {
    std::ifstream in(folder_ / "tinyproxy.log");
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  static std::filesystem::path make_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lumanor-proxy-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for tinyproxy");
    return pattern;
  }

  std::filesystem::path folder_;
  std::uint16_t port_;
  std::optional<test_support::ChildProcess> process_;
};

}  // namespace lumanor::client_core::testing
