// Interoperability with a browser's WebRTC stack: headless Chromium as offerer and as answerer
// against ours, messages up to the size each side advertises going both ways, our close seen at
// once by the browser, and the browser's death noticed by us.
#include <chrono>
#include <string>
#include <tuple>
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
using test_support::next_message;
using test_support::next_peer_event;
using test_support::run_async;
using test_support::start_peer;

// Chromium's own start, many seconds on a loaded machine, comes on top of every case's work; the
// limit ends a hang and times nothing.
constexpr auto case_limit = std::chrono::seconds(150);

ChildProcess start_chromium(Role our_role) {
  return start_peer({"/usr/bin/python3", LUMANOR_CHROMIUM_PEER, our_role == Role::offerer ? "answerer" : "offerer"});
}

const char* role_name(Role role) { return role == Role::offerer ? "WeOffer" : "WeAnswer"; }

class ChromiumInteropTest : public ::testing::TestWithParam<Role> {};

TEST_P(ChromiumInteropTest, MessagesUpToEachLimitAndOurCloseSeenAtOnce) {
  const Role role = GetParam();
  // g++ 12 takes Asio's allocator of coroutine frames for a mismatched new and delete here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
  run_async(
      [role]() -> boost::asio::awaitable<void> {
        auto other = start_chromium(role);
        PeerConnection peer(loopback_config(role));
        auto channel = co_await negotiate_with(peer, other, role);
        const auto opened = co_await next_peer_event(other);
        EXPECT_EQ(opened.at("event"), "open");
        EXPECT_EQ(opened.at("label"), test_support::channel_label);
        // Chromium advertises 256 KiB and sends no more than that itself either.
        const std::size_t theirs = opened.at("max_message_size").get<std::size_t>();
        EXPECT_GT(theirs, 0u);
        EXPECT_LE(theirs, default_max_message_size);
        CO_ASSERT_EQ(channel->max_message_size(), 262144u);

        struct Case {
          std::string data;
          bool binary;
        };
        const std::size_t limit = channel->max_message_size();
        std::string text_at_limit;
        while (text_at_limit.size() < limit) text_at_limit += "\xc3\xa9";  // UTF-8, as a browser's text must be
        for (const Case& c :
             {Case{"x", false}, Case{"", true}, Case{std::string(limit, '\x01'), true}, Case{text_at_limit, false}}) {
          co_await channel->async_send(c.data, c.binary);
          const auto echoed = co_await next_message(*channel);
          EXPECT_TRUE(echoed.data == c.data) << echoed.data.size() << " bytes back for " << c.data.size();
          EXPECT_EQ(echoed.binary, c.binary);
        }
        other.write_line(R"({"command": "send_max"})");
        const auto largest = co_await next_message(*channel);
        EXPECT_TRUE(largest.data == std::string(theirs, 'm')) << largest.data.size() << " bytes";
        EXPECT_TRUE(largest.binary);

        // A browser that learns of our close only from its own timers would keep a closed
        // session on screen for half a minute.
        peer.close();
        const auto closed = co_await next_peer_event(other, std::chrono::seconds(10));
        EXPECT_EQ(closed.at("event"), "closed");
      },
      case_limit);
#pragma GCC diagnostic pop
}

// How the browser's side ends, and what we must make of it: a deliberate close is a close, and a
// browser that dies says nothing, yet its death must end our connection within 15 s, as the
// browser would notice ours.
struct Ending {
  const char* command;
  const char* reason_part;  // in our ChannelError; none for a clean close
};

class ChromiumEndingTest : public ::testing::TestWithParam<std::tuple<Role, Ending>> {};

TEST_P(ChromiumEndingTest, BrowserEndingIsReportedWithin15Seconds) {
  const auto [role, ending] = GetParam();
  run_async(
      [role, ending]() -> boost::asio::awaitable<void> {
        const auto executor = co_await boost::asio::this_coro::executor;
        auto other = start_chromium(role);
        PeerConnection peer(loopback_config(role));
        auto channel = co_await negotiate_with(peer, other, role);
        co_await next_peer_event(other);  // its channel is open
        other.write_line(nlohmann::json{{"command", ending.command}}.dump());
        boost::asio::steady_timer limit(executor, std::chrono::seconds(15));
        const auto ended = co_await (channel->next_event() || limit.async_wait(boost::asio::use_awaitable));
        // The operators flatten the variants: the timer's result is the monostate.
        if (ending.reason_part == nullptr) {
          EXPECT_TRUE(std::holds_alternative<ChannelClosed>(ended)) << "event " << ended.index();
          co_return;
        }
        const auto* error = std::get_if<ChannelError>(&ended);
        CO_ASSERT_TRUE(error != nullptr);
        EXPECT_NE(error->reason.find(ending.reason_part), std::string::npos) << error->reason;
      },
      case_limit);
}

INSTANTIATE_TEST_SUITE_P(BothRoles, ChromiumInteropTest, ::testing::Values(Role::offerer, Role::answerer),
                         [](const auto& info) { return std::string(role_name(info.param)); });
INSTANTIATE_TEST_SUITE_P(BothRoles, ChromiumEndingTest,
                         ::testing::Combine(::testing::Values(Role::offerer, Role::answerer),
                                            ::testing::Values(Ending{"close", nullptr},
                                                              Ending{"kill", "stopped answering"})),
                         [](const auto& info) {
                           return std::string(role_name(std::get<0>(info.param))) +
                                  (std::get<1>(info.param).reason_part ? "BrowserKilled" : "BrowserCloses");
                         });

}  // namespace
}  // namespace lumanor::datachannel
