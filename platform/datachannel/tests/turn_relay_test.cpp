// The relayed route through a real TURN server: with the relay as the only allowed route the
// channel still carries messages, and the statistics name the relay.
#include <string>

#include <gtest/gtest.h>

#include "peer_pair.h"
#include "turn_server.h"

namespace lumanor::datachannel {
namespace {

using test_support::connect_pair;
using test_support::next_message;
using test_support::run_async;

TEST(TurnRelayTest, RelayOnlyConnectionCarriesMessagesAndReportsRelay) {
    test_support::TurnServer turn;
    const std::string address = "127.0.0.1:" + std::to_string(turn.port());
    // One entry with every kind of URL a credential may carry.
    const IceServer server{{"turn:" + address + "?transport=udp", "turn:" + address + "?transport=tcp", "stun:" + address},
                           turn.username(), turn.credential()};
    run_async([&]() -> boost::asio::awaitable<void> {
        auto offerer = test_support::loopback_config(Role::offerer);
        auto answerer = test_support::loopback_config(Role::answerer);
        for (auto* config : {&offerer, &answerer}) {
            config->ice_server = server;
            config->transport_policy = TransportPolicy::relay_only;
        }
        auto pair = co_await connect_pair(offerer, answerer);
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

}  // namespace
}  // namespace lumanor::datachannel
