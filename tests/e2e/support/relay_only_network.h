#pragma once
// Two peers that can reach each other only through a TURN server: three network namespaces,
//
//   peer a  10.203.1.2 ── veth ── 10.203.1.1  hub  10.203.2.1 ── veth ── 10.203.2.2  peer b
//                                 coturn on 10.203.0.1 (the hub's loopback)
//
// The hub forwards nothing and each peer routes only the TURN address through it, so the
// peers' own addresses never meet: a session between them can take no route but the relay.
// Loopback is up in all three; bridge_loopback_port makes a port of the test's loopback (the
// local control plane) reachable at the same address inside both peers.
//
// coturn runs inside the hub with a user and password made up for the fixture, kept in a
// private configuration file. Construction waits (at most 10 s) until it answers; throws
// std::runtime_error otherwise. The destructor stops everything, the namespaces last.
// One thread uses an instance.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "loopback_bridge.h"
#include "lumanor/test_support/child_process.h"
#include "lumanor/test_support/local_plane.h"
#include "network_namespace.h"

namespace lumanor::e2e {

class RelayOnlyNetwork {
 public:
  static constexpr std::string_view TURN_ADDRESS = "10.203.0.1";
  static constexpr std::uint16_t TURN_PORT = 3478;

  RelayOnlyNetwork();
  ~RelayOnlyNetwork();
  RelayOnlyNetwork(const RelayOnlyNetwork&) = delete;
  RelayOnlyNetwork& operator=(const RelayOnlyNetwork&) = delete;

  // Peer 0 is "a", peer 1 is "b".
  const NetworkNamespace& peer(int index) const { return peers_.at(index); }
  // The peer's only address besides loopback.
  static std::string peer_address(int index) { return "10.203." + std::to_string(index + 1) + ".2"; }

  void bridge_loopback_port(std::uint16_t port);
  // Bridges the plane's port into both peers and makes the plane hand out turn_credential().
  void serve_plane(const test_support::LocalPlane& plane);

  // The credential for the hub's coturn, shaped as the control plane hands TURN records out.
  nlohmann::json turn_credential() const;

 private:
  struct Folder {
    Folder();
    ~Folder();
    std::filesystem::path path;
  };
  void connect_peer(int index);
  void start_turn_server();

  // First, so that namespaces left by killed tests are gone before this one makes its own.
  bool stale_removed_ = (remove_stale_namespaces(), true);
  NetworkNamespace hub_{"hub"};
  std::array<NetworkNamespace, 2> peers_{NetworkNamespace("a"), NetworkNamespace("b")};
  Folder folder_;
  std::string username_;
  std::string password_;
  std::optional<test_support::ChildProcess> turn_server_;
  LoopbackBridge bridge_;
};

}  // namespace lumanor::e2e
