// When gathering counts as complete. A relay server that never answers (a dead link, a VPN or a
// container bridge that swallows requests) must not hold the description back once a server has
// answered, and must not hold it back for good when none does.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "peer_pair.h"
#include "turn_server.h"

namespace lumanor::datachannel {
namespace {

using test_support::run_async;
using test_support::wait_for_gathering;

// A UDP port on loopback that reads TURN requests and never answers them.
class SilentServer {
 public:
  SilentServer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("cannot bind the silent server");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(socket_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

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

PeerConnectionConfig config_with_servers(std::vector<std::string> urls, const std::string& username,
                                         const std::string& credential) {
  auto config = test_support::loopback_config(Role::offerer);
  config.ice_server = IceServer{std::move(urls), username, credential};
  return config;
}

bool has_relay_candidate(const SessionDescription& description) {
  return description.sdp.find(" typ relay") != std::string::npos;
}

// Old behaviour waited until libnice gave up on the silent server, after which it sends that
// server nothing more; gathering that ends on the live server's answer leaves libnice still
// asking the silent one.
TEST(IceGatheringTest, EndsOnTheFirstRelayAnswerWhileAnotherServerIsStillUnanswered) {
  test_support::TurnServer turn;
  SilentServer silent;
  const std::string live = "turn:127.0.0.1:" + std::to_string(turn.port()) + "?transport=udp";
  PeerConnection peer(config_with_servers({silent.url(), live}, turn.username(), turn.credential()));
  peer.create_data_channel(test_support::channel_label);
  run_async([&]() -> boost::asio::awaitable<void> {
    peer.set_local_description();
    co_await wait_for_gathering(peer);
    const auto description = peer.local_description();
    CO_ASSERT_TRUE(description.has_value());
    EXPECT_TRUE(has_relay_candidate(*description)) << description->sdp;
    EXPECT_GT(silent.drain(), 0) << "the silent server was never asked";
    EXPECT_TRUE(silent.another_request(std::chrono::seconds(20)))
        << "gathering ended only after the unanswered requests were given up";
  });
}

TEST(IceGatheringTest, EndsWithHostCandidatesAloneWhenNoServerAnswers) {
  SilentServer silent;
  PeerConnection peer(config_with_servers({silent.url()}, "user", "secret"));
  peer.create_data_channel(test_support::channel_label);
  run_async([&]() -> boost::asio::awaitable<void> {
    peer.set_local_description();
    co_await wait_for_gathering(peer);
    const auto description = peer.local_description();
    CO_ASSERT_TRUE(description.has_value());
    EXPECT_FALSE(has_relay_candidate(*description));
    EXPECT_NE(description->sdp.find(" typ host"), std::string::npos) << description->sdp;
  });
}

}  // namespace
}  // namespace lumanor::datachannel
