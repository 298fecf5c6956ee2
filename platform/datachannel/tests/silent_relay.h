// Test support: a UDP port on loopback that takes relay requests and never answers them, as an
// interface whose traffic goes nowhere (a dead link, a VPN or a container bridge that swallows
// it) leaves them unanswered.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumanor::datachannel::test_support {

class SilentRelay {
 public:
  SilentRelay() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      if (socket_ >= 0) ::close(socket_);
      throw std::runtime_error("cannot bind the silent relay");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentRelay() { ::close(socket_); }
  SilentRelay(const SilentRelay&) = delete;
  SilentRelay& operator=(const SilentRelay&) = delete;

  std::string url() const { return "turn:127.0.0.1:" + std::to_string(port_) + "?transport=udp"; }

  // Discards every request received so far; returns how many there were.
  int drain() {
    int count = 0;
    char buffer[2048];
    while (::recv(socket_, buffer, sizeof buffer, 0) >= 0) ++count;
    return count;
  }

  // Whether another request arrives within `limit` (a deadline against a hang, not a timing).
  bool another_request(std::chrono::milliseconds limit) {
    pollfd wait{socket_, POLLIN, 0};
    return ::poll(&wait, 1, static_cast<int>(limit.count())) == 1;
  }

 private:
  int socket_;
  std::uint16_t port_ = 0;
};

}  // namespace lumanor::datachannel::test_support
