// Interoperability with a peer we did not write: aiortc as offerer and as answerer against our
// stack, messages echoed both ways within the size both advertise, and closing.
#include <string>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "peer_pair.h"
#include "scripted_peer.h"

namespace lumanor::datachannel {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using test_support::ChildProcess;
using test_support::loopback_config;
using test_support::negotiate_with;
using test_support::next_line;
using test_support::next_message;
using test_support::run_async;
using test_support::start_peer;

class AiortcInteropTest : public ::testing::TestWithParam<Role> {};

TEST_P(AiortcInteropTest, ChannelOpensEchoesAndCloses) {
  const Role role = GetParam();
  // g++ 12 takes Asio's allocator of coroutine frames for a mismatched new and delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
  run_async([role]() -> boost::asio::awaitable<void> {
    auto other = start_peer({"/usr/bin/python3", LUMANOR_AIORTC_PEER, role == Role::offerer ? "answerer" : "offerer"});
    PeerConnection peer(loopback_config(role));
    auto channel = co_await negotiate_with(peer, other, role);
    const auto opened = nlohmann::json::parse(co_await next_line(other));
    EXPECT_EQ(opened.at("event"), "open");
    EXPECT_EQ(opened.at("label"), test_support::channel_label);
    EXPECT_EQ(channel->label(), test_support::channel_label);
    // aiortc advertises no more than 64 KiB.
    EXPECT_EQ(channel->max_message_size(), 65536u);

    struct Case {
      std::string data;
      bool binary;
    };
    for (const Case& c : {Case{"x", false}, Case{std::string(1024, 't'), false}, Case{std::string(65536, 'b'), true},
                          Case{std::string(65536, '\xe9'), true}}) {
      co_await channel->async_send(c.data, c.binary);
      const auto echoed = co_await next_message(*channel);
      EXPECT_EQ(echoed.data, c.data);
      EXPECT_EQ(echoed.binary, c.binary);
    }
    const auto stats = peer.selected_pair_stats();
    CO_ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->local_candidate_type, "host");

    channel->close();
    EXPECT_EQ(nlohmann::json::parse(co_await next_line(other)).at("event"), "closed");
  });
#pragma GCC diagnostic pop
}

// A peer that dies says nothing: its death must still end our connection within 15 s, with an
// error that says what happened, as a browser notices the same death.
TEST(AiortcInteropDeathTest, KilledPeerIsNoticedWithin15Seconds) {
  run_async(
      []() -> boost::asio::awaitable<void> {
        const auto executor = co_await boost::asio::this_coro::executor;
        auto other = start_peer({"/usr/bin/python3", LUMANOR_AIORTC_PEER, "answerer"});
        PeerConnection peer(loopback_config(Role::offerer));
        auto channel = co_await negotiate_with(peer, other, Role::offerer);
        co_await next_line(other);  // its channel is open
        other.kill_now();
        boost::asio::steady_timer limit(executor, std::chrono::seconds(15));
        const auto ended = co_await (channel->next_event() || limit.async_wait(boost::asio::use_awaitable));
        // The operators flatten the variants: the timer's result is the monostate.
        const auto* error = std::get_if<ChannelError>(&ended);
        CO_ASSERT_TRUE(error != nullptr);
        EXPECT_NE(error->reason.find("stopped answering"), std::string::npos) << error->reason;
      },
      std::chrono::seconds(90));
}

INSTANTIATE_TEST_SUITE_P(BothRoles, AiortcInteropTest, ::testing::Values(Role::offerer, Role::answerer),
                         [](const auto& info) { return info.param == Role::offerer ? "WeOffer" : "WeAnswer"; });

}  // namespace
}  // namespace lumanor::datachannel
