// The relayed route through a real TURN server: with the relay as the only allowed route the
// channel still carries messages and the statistics name the relay, and a dropped connection
// gives back everything its allocations held.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "peer_pair.h"
#include "process_entries.h"
#include "turn_server.h"

namespace lumanor::datachannel {
namespace {

using test_support::connect_pair;
using test_support::next_message;
using test_support::run_async;

// One entry with every kind of URL a credential may carry.
IceServer ice_server_of(const test_support::TurnServer& turn) {
  const std::string address = "127.0.0.1:" + std::to_string(turn.port());
  return {{"turn:" + address + "?transport=udp", "turn:" + address + "?transport=tcp", "stun:" + address},
          turn.username(),
          turn.credential()};
}

PeerConnectionConfig relay_only_config(Role role, const IceServer& server) {
  auto config = test_support::loopback_config(role);
  config.ice_server = server;
  config.transport_policy = TransportPolicy::relay_only;
  return config;
}

TEST(TurnRelayTest, RelayOnlyConnectionCarriesMessagesAndReportsRelay) {
  test_support::TurnServer turn;
  const IceServer server = ice_server_of(turn);
  run_async([&]() -> boost::asio::awaitable<void> {
    auto pair =
        co_await connect_pair(relay_only_config(Role::offerer, server), relay_only_config(Role::answerer, server));
    for (const std::size_t size : {std::size_t{1024}, default_max_message_size}) {
      co_await pair.offerer_channel->async_send(std::string(size, 'r'));
      EXPECT_EQ((co_await next_message(*pair.answerer_channel)).data.size(), size);
      co_await pair.answerer_channel->async_send(std::string(size, 'a'));
      EXPECT_EQ((co_await next_message(*pair.offerer_channel)).data.size(), size);
    }
    for (auto* peer : {pair.offerer.get(), pair.answerer.get()}) {
      const auto stats = peer->selected_pair_stats();
      CO_ASSERT_TRUE(stats.has_value());
      EXPECT_EQ(stats->local_candidate_type, "relay");
      EXPECT_EQ(stats->protocol, "udp");
    }
  });
}

// Each connection allocates relays at the server; dropping it must give back every socket and
// wake-up descriptor it made, whether the server answers the release or has gone silent, or a
// long-running agent runs out of them. The release runs in the background: dropping returns at
// once even when the server is silent, so a failed negotiation or a Stop never waits for it.
TEST(TurnRelayTest, DroppedRelayedConnectionsReturnAtOnceAndLeaveNoDescriptorsBehind) {
  const auto relayed_cycle = [](bool freeze_server) {
    test_support::TurnServer turn;
    const IceServer server = ice_server_of(turn);
    run_async([&]() -> boost::asio::awaitable<void> {
      auto pair =
          co_await connect_pair(relay_only_config(Role::offerer, server), relay_only_config(Role::answerer, server));
      co_await pair.offerer_channel->async_send(std::string(1024, 'c'));
      co_await next_message(*pair.answerer_channel);
      if (freeze_server) turn.freeze();
      const auto start = std::chrono::steady_clock::now();
      pair.offerer.reset();
      pair.answerer.reset();
      // A silent server holds a release for seconds; the drop itself takes milliseconds.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    });
  };
  relayed_cycle(false);  // starts the process-wide SCTP stack
  const std::size_t descriptors = test_support::stable_count("/proc/self/fd");
  for (const bool freeze_server : {false, false, true}) {
    relayed_cycle(freeze_server);
    EXPECT_LE(test_support::settled_count("/proc/self/fd", descriptors), descriptors)
        << (freeze_server ? "with the server silent" : "with the server answering");
  }
}

}  // namespace
}  // namespace lumanor::datachannel
