// Test support: a private coturn instance on 127.0.0.1 with one long-term user, started for one
// test and stopped with it. Loopback peers are allowed and relayed addresses are 127.0.0.1, so
// relayed traffic never leaves the machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace lumanor::datachannel::test_support {

class TurnServer {
 public:
  // Starts turnserver and waits until it answers STUN; throws when it does not.
  TurnServer();
  ~TurnServer();
  TurnServer(const TurnServer&) = delete;
  TurnServer& operator=(const TurnServer&) = delete;

  std::uint16_t port() const { return port_; }
  const std::string& username() const { return username_; }
  const std::string& credential() const { return credential_; }

  // Stops the server without closing its sockets, so requests go unanswered, as with a server
  // that vanished from the network.
  void freeze();

 private:
  std::uint16_t port_ = 0;
  std::string username_ = "lumanor-test";
  std::string credential_;
  std::filesystem::path directory_;
  pid_t pid_ = -1;
};

}  // namespace lumanor::datachannel::test_support
