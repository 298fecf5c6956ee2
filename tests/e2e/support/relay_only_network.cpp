/*
 * Builds a hub namespace and two peer namespaces, each peer joined to the hub by its own veth
 * link, with forwarding off in the hub, so a peer reaches the TURN address on the hub's loopback
 * but not the other peer. A turnserver runs inside the hub with random long-term credentials, its
 * files kept in a temporary folder. serve_plane bridges the plane's loopback port into every peer
 * and posts the TURN credential to the plane.
 */
#include "relay_only_network.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "lumanor/test_support/wait_until.h"

namespace lumanor::e2e {
namespace {

using namespace std::chrono_literals;
constexpr auto TURN_START_LIMIT = test_support::HANG_LIMIT;

// Each random byte becomes two lowercase hex digits, so random_hex(4) yields 8 characters; a byte
// of 0x3c becomes "3c".
std::string random_hex(int bytes) {
  std::random_device source;
  std::string text;
  for (int i = 0; i < bytes; ++i) {
    constexpr std::string_view digits = "0123456789abcdef";
    // Only the low eight bits of each draw are used.
    const auto value = source() & 0xff;
    text += digits[value >> 4];
    text += digits[value & 0xf];
  }
  return text;
}

std::string hub_side_address(int index) { return "10.203." + std::to_string(index + 1) + ".1"; }

// Whether something accepts TCP on the address; asked from inside the namespace.
bool accepts_tcp(const NetworkNamespace& space, std::string_view address, std::uint16_t port) {
  bool accepted = false;
  // Asked from inside the hub, since the TURN address exists only on the hub's loopback; a refused
  // connection gives false.
  space.run_inside([&] {
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::make_address(std::string(address)), port}, error);
    accepted = !error;
  });
  return accepted;
}

}  // namespace

RelayOnlyNetwork::Folder::Folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumanor-turn-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder readable only by its owner.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path = pattern;
}

RelayOnlyNetwork::Folder::~Folder() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing.
  std::filesystem::remove_all(path, ignored);
}

// Gives an 8-digit hex username after "lumanor-" and a 32-digit hex password.
RelayOnlyNetwork::RelayOnlyNetwork() : username_("lumanor-" + random_hex(4)), password_(random_hex(16)) {
  const auto& hub = hub_.name();
  // A fresh namespace forwards nothing already; said here because the whole fixture rests on it.
  run_ip({"netns", "exec", hub, "/usr/sbin/sysctl", "-q", "-w", "net.ipv4.ip_forward=0"});
  // A /32 on loopback makes the TURN address reachable from the peers only through the routes
  // added for them.
  run_ip({"-n", hub, "address", "add", std::string(TURN_ADDRESS) + "/32", "dev", "lo"});
  connect_peer(0);
  connect_peer(1);
  start_turn_server();
}

RelayOnlyNetwork::~RelayOnlyNetwork() = default;

void RelayOnlyNetwork::connect_peer(int index) {
  const auto& hub = hub_.name();
  const auto& peer = peers_.at(index).name();
  const std::string hub_link = "to-peer" + std::to_string(index);
  // Made inside the hub with its other end moved straight into the peer: no interface is ever
  // made in the test's own namespace.
  run_ip({"-n", hub, "link", "add", hub_link, "type", "veth", "peer", "name", "to-hub", "netns", peer});
  run_ip({"-n", hub, "address", "add", hub_side_address(index) + "/24", "dev", hub_link});
  run_ip({"-n", hub, "link", "set", hub_link, "up"});
  run_ip({"-n", peer, "address", "add", peer_address(index) + "/24", "dev", "to-hub"});
  run_ip({"-n", peer, "link", "set", "to-hub", "up"});
  // Besides their own /24, the peers get only this host route: no default route, so nothing else
  // is reachable.
  run_ip({"-n", peer, "route", "add", std::string(TURN_ADDRESS) + "/32", "via", hub_side_address(index)});
}

void RelayOnlyNetwork::start_turn_server() {
  const auto config = folder_.path / "turnserver.conf";
  {
    // The scope closes and flushes the file before its permissions are set and the server reads
    // it.
    std::ofstream file(config);
    file << "user=" << username_ << ":" << password_ << "\n";
  }
  // Owner read and write only, since the file holds the password.
  std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string address(TURN_ADDRESS);
  // Listening and relaying both use the TURN address; relay ports span 49152 to 49252, and the
  // log, pid file and user database go in the temporary folder so they are removed with it.
  turn_server_.emplace(hub_.exec({"/usr/bin/turnserver",
                                  "-c",
                                  config.string(),
                                  "--no-cli",
                                  "--no-tls",
                                  "--no-dtls",
                                  "--listening-ip",
                                  address,
                                  "--relay-ip",
                                  address,
                                  "--listening-port",
                                  std::to_string(TURN_PORT),
                                  "--min-port",
                                  "49152",
                                  "--max-port",
                                  "49252",
                                  "--lt-cred-mech",
                                  "--fingerprint",
                                  "--realm",
                                  "lumanor.local",
                                  "--no-stdout-log",
                                  "--log-file",
                                  (folder_.path / "turn.log").string(),
                                  "--pidfile",
                                  (folder_.path / "turn.pid").string(),
                                  "--userdb",
                                  (folder_.path / "turn.db").string()}));
  // Polls every 50 ms, for at most HANG_LIMIT, until the TURN port accepts TCP inside the hub.
  if (!test_support::wait_until([&] { return accepts_tcp(hub_, TURN_ADDRESS, TURN_PORT); }, TURN_START_LIMIT, 50ms)) {
    throw std::runtime_error("turnserver did not start in the hub namespace");
  }
}

void RelayOnlyNetwork::bridge_loopback_port(std::uint16_t port) {
  for (const auto& peer : peers_) bridge_.add(peer, port);
}

void RelayOnlyNetwork::serve_plane(const test_support::LocalPlane& plane) {
  // Bridged before posting, so peers can reach the plane at its loopback URL once they hold the
  // credential.
  bridge_loopback_port(plane.port());
  const auto turn = turn_credential();
  // Only urls, username and credential are passed on; realm and expires_at are dropped.
  plane.test_post("turn", {{"urls", turn["urls"]}, {"username", turn["username"]}, {"credential", turn["credential"]}});
}

nlohmann::json RelayOnlyNetwork::turn_credential() const {
  // Both URLs point at the same ADDRESS:PORT, one for UDP and one for TCP.
  const std::string server = std::string(TURN_ADDRESS) + ":" + std::to_string(TURN_PORT);
  return {{"username", username_},
          {"credential", password_},
          {"realm", "lumanor.local"},
          {"urls", {"turn:" + server + "?transport=udp", "turn:" + server + "?transport=tcp"}},
          {"expires_at", "2099-01-01T00:00:00Z"}};
}

}  // namespace lumanor::e2e
