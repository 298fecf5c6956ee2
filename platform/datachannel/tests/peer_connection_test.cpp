// Two peer connections in one process over loopback: opening, messages both ways, the size limit,
// flow control, closing from either side and a forged fingerprint.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "lumanor/test_support/wait_until.h"
#include "peer_pair.h"

namespace lumanor::datachannel {
namespace {

using namespace boost::asio::experimental::awaitable_operators;
using test_support::connect_pair;
using test_support::loopback_config;
using test_support::next_message;
using test_support::run_async;

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

boost::asio::awaitable<ConnectionStateChange> next_end(PeerConnection& peer) {
  for (;;) {
    auto event = co_await peer.next_event();
    if (auto* change = std::get_if<ConnectionStateChange>(&event);
        change && change->state != ConnectionState::connected)
      co_return *change;
  }
}

TEST(PeerConnectionTest, MessagesOfEverySizeTravelWholeAndInOrderBothWays) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto pair = co_await connect_pair(loopback_config(Role::offerer), loopback_config(Role::answerer));
    EXPECT_EQ(pair.answerer_channel->label(), test_support::channel_label);
    EXPECT_EQ(pair.offerer_channel->max_message_size(), default_max_message_size);

    struct Case {
      std::size_t size;
      bool binary;
    };
    for (const Case c :
         {Case{1024, false}, Case{65536, true}, Case{default_max_message_size, false}, Case{0, false}, Case{0, true}}) {
      for (auto [from, to] : {std::pair{pair.offerer_channel, pair.answerer_channel},
                              std::pair{pair.answerer_channel, pair.offerer_channel}}) {
        co_await from->async_send(pattern(c.size), c.binary);
        const ChannelMessage received = co_await next_message(*to);
        EXPECT_EQ(received.data, pattern(c.size)) << c.size;
        EXPECT_EQ(received.binary, c.binary) << c.size;
      }
    }
    // Several messages queued at once arrive in the order sent.
    for (int i = 0; i < 5; ++i) co_await pair.offerer_channel->async_send(std::to_string(i) + pattern(70000));
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ((co_await next_message(*pair.answerer_channel)).data, std::to_string(i) + pattern(70000));

    const auto stats = pair.offerer->selected_pair_stats();
    CO_ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(stats->local_candidate_type, "host");
    EXPECT_EQ(stats->remote_candidate_type, "host");
    EXPECT_EQ(stats->protocol, "udp");
    CO_ASSERT_TRUE(stats->rtt_seconds.has_value());
    EXPECT_GE(*stats->rtt_seconds, 0.0);
  });
}

TEST(PeerConnectionTest, MessageOverThePeersLimitIsRefusedOnSendAndNothingIsQueued) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto pair = co_await connect_pair(loopback_config(Role::offerer), loopback_config(Role::answerer));
    EXPECT_THROW(co_await pair.offerer_channel->async_send(pattern(default_max_message_size + 1)), Error);
    EXPECT_EQ(pair.offerer_channel->buffered_amount(), 0u);
    co_await pair.offerer_channel->async_send("after");
    EXPECT_EQ((co_await next_message(*pair.answerer_channel)).data, "after");
  });
}

TEST(PeerConnectionTest, ReceivedMessageOverOurLimitFailsTheChannel) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto answerer_config = loopback_config(Role::answerer);
    answerer_config.max_message_size = 65536;
    // The answer claims more than the answerer accepts, as a peer that ignores the limit would.
    const test_support::DescriptionFilter claim_more = [](SessionDescription& answer) {
      const auto at = answer.sdp.find("a=max-message-size:65536");
      answer.sdp.replace(at, 24, "a=max-message-size:1048576");
    };
    auto pair = co_await connect_pair(loopback_config(Role::offerer), answerer_config, nullptr, claim_more);
    co_await pair.offerer_channel->async_send(pattern(65536));
    EXPECT_EQ((co_await next_message(*pair.answerer_channel)).data.size(), 65536u);
    co_await pair.offerer_channel->async_send(pattern(65537));
    const auto event = co_await pair.answerer_channel->next_event();
    CO_ASSERT_TRUE(std::holds_alternative<ChannelError>(event));
    EXPECT_NE(std::get<ChannelError>(event).reason.find("over the limit"), std::string::npos);
    // The peer's side of the channel closes too.
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(co_await pair.offerer_channel->next_event()));
  });
}

TEST(PeerConnectionTest, SenderWaitsForRoomWhileTheReceiverFallsBehind) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto pair = co_await connect_pair(loopback_config(Role::offerer), loopback_config(Role::answerer));
    constexpr std::size_t count = 24;
    constexpr std::size_t size = default_max_message_size;
    auto& sender = *pair.offerer_channel;
    auto& receiver = *pair.answerer_channel;
    // More than every buffer on the way holds: the sender must wait for the reader, and its
    // queue must stay bounded by the threshold while it does.
    auto send_all = [&]() -> boost::asio::awaitable<void> {
      for (std::size_t i = 0; i < count; ++i) {
        std::string message = pattern(size);
        message[0] = static_cast<char>('0' + i);
        co_await sender.async_send(std::move(message));
        EXPECT_LE(sender.buffered_amount(), sender.buffered_amount_low_threshold() + size);
      }
    };
    auto receive_all = [&]() -> boost::asio::awaitable<void> {
      for (std::size_t i = 0; i < count; ++i) {
        const auto received = co_await next_message(receiver);
        CO_ASSERT_EQ(received.data.size(), size);
        EXPECT_EQ(received.data[0], static_cast<char>('0' + i));
      }
    };
    auto sending = send_all();
    auto receiving = receive_all();
    co_await (std::move(sending) && std::move(receiving));
  });
}

// An io_context's executor that counts the work handed to it, so that a test can see a completion
// handed over from another thread before it lets the context run it. Everything else it leaves to
// the executor it wraps, running inline or not as that one would.
template <class Inner>
class CountingExecutor {
 public:
  CountingExecutor(Inner inner, std::atomic<int>& queued) : inner_(std::move(inner)), queued_(&queued) {}

  template <class Property>
  auto query(const Property& property) const -> decltype(boost::asio::query(std::declval<const Inner&>(), property)) {
    return boost::asio::query(inner_, property);
  }
  template <class Property>
  auto require(const Property& property) const
      -> CountingExecutor<std::decay_t<decltype(boost::asio::require(std::declval<const Inner&>(), property))>> {
    return {boost::asio::require(inner_, property), *queued_};
  }
  template <class Property>
  auto prefer(const Property& property) const
      -> CountingExecutor<std::decay_t<decltype(boost::asio::prefer(std::declval<const Inner&>(), property))>> {
    return {boost::asio::prefer(inner_, property), *queued_};
  }

  template <class Function>
  void execute(Function&& function) const {
    ++*queued_;
    inner_.execute(std::forward<Function>(function));
  }

  bool operator==(const CountingExecutor& other) const noexcept { return inner_ == other.inner_; }

 private:
  template <class>
  friend class CountingExecutor;
  Inner inner_;
  std::atomic<int>* queued_;
};

// A wait may lose its race (`||`) just after the stack took a message for it: the message must
// then stay for the next wait, not go down with the losing branch. The race is staged on a
// single-threaded context: the other branch's completion is queued first, then the message's.
TEST(PeerConnectionTest, CancelledWaitLosesNoMessage) {
  test_support::PeerPair pair;
  run_async([&]() -> boost::asio::awaitable<void> {
    pair = co_await connect_pair(loopback_config(Role::offerer), loopback_config(Role::answerer));
  });
  boost::asio::io_context context;
  std::atomic<int> queued = 0;
  std::function<void()> complete_other;
  auto other = [&](auto handler) {
    complete_other = [shared = std::make_shared<decltype(handler)>(std::move(handler))] { std::move (*shared)(); };
  };
  std::optional<std::size_t> winner;
  auto race = [&]() -> boost::asio::awaitable<void> {
    auto waiting = pair.answerer_channel->next_event();
    auto losing =
        boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(other, boost::asio::use_awaitable);
    winner = (co_await (std::move(waiting) || std::move(losing))).index();
  };
  boost::asio::co_spawn(CountingExecutor(context.get_executor(), queued), race, boost::asio::detached);
  context.poll();
  ASSERT_TRUE(complete_other);
  boost::asio::post(context, [&] { complete_other(); });
  const int queued_before_the_message = queued;
  run_async([&]() -> boost::asio::awaitable<void> { co_await pair.offerer_channel->async_send("in flight"); });
  EXPECT_TRUE(lumanor::test_support::wait_until([&] { return queued > queued_before_the_message; },
                                                lumanor::test_support::HANG_LIMIT, std::chrono::milliseconds(10)))
      << "the stack never handed the message to the parked wait";
  context.poll();
  EXPECT_EQ(winner, 4u) << "the other branch was to win the race";  // the operators flatten the variants
  std::string received;
  auto receive = [&]() -> boost::asio::awaitable<void> {
    boost::asio::steady_timer limit(co_await boost::asio::this_coro::executor, lumanor::test_support::HANG_LIMIT);
    const auto next = co_await (next_message(*pair.answerer_channel) || limit.async_wait(boost::asio::use_awaitable));
    if (next.index() == 0) received = std::get<0>(next).data;
    context.stop();
  };
  context.restart();
  boost::asio::co_spawn(context, receive, boost::asio::detached);
  context.run_for(lumanor::test_support::HANG_LIMIT + std::chrono::seconds(5));
  EXPECT_EQ(received, "in flight");
}

// A channel nobody reads fills its inbox and pauses SCTP reading for the whole association; when
// that channel is closed or dropped unread, reading must resume or the other channels starve.
TEST(PeerConnectionTest, ChannelLeftUnreadWithAFullInboxDoesNotStallTheOthers) {
  for (const bool drop : {false, true}) {
    run_async([drop]() -> boost::asio::awaitable<void> {
      PeerConnection offerer(loopback_config(Role::offerer));
      PeerConnection answerer(loopback_config(Role::answerer));
      auto main = offerer.create_data_channel("main");
      auto extra = offerer.create_data_channel("extra");
      co_await test_support::exchange_descriptions(offerer, answerer);
      std::map<std::string, std::shared_ptr<DataChannel>> remote;
      while (remote.size() < 2) {
        auto event = co_await answerer.next_event();
        if (auto* channel = std::get_if<RemoteDataChannel>(&event))
          remote[channel->channel->label()] = channel->channel;
      }
      for (auto* channel : {main.get(), extra.get(), remote["main"].get()}) {
        CO_ASSERT_TRUE(std::holds_alternative<ChannelOpen>(co_await channel->next_event()));
      }
      for (int i = 0; i < 20; ++i) co_await extra->async_send(pattern(1000));
      co_await main->async_send("hello");
      // Long enough for the unread inbox to fill and reading to pause.
      boost::asio::steady_timer settle(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(300));
      co_await settle.async_wait(boost::asio::use_awaitable);
      if (drop) {
        remote.erase("extra");
      } else {
        remote["extra"]->close();
        // What the closed channel held unread is dropped, not delivered after the close.
        EXPECT_TRUE(std::holds_alternative<ChannelClosed>(co_await remote["extra"]->next_event()));
      }
      boost::asio::steady_timer limit(co_await boost::asio::this_coro::executor, lumanor::test_support::HANG_LIMIT);
      const auto hello = co_await (next_message(*remote["main"]) || limit.async_wait(boost::asio::use_awaitable));
      CO_ASSERT_TRUE(hello.index() == 0);
      EXPECT_EQ(std::get<0>(hello).data, "hello");
    });
  }
}

TEST(PeerConnectionTest, ClosingAChannelClosesItOnBothSides) {
  for (const bool offerer_closes : {true, false}) {
    run_async([offerer_closes]() -> boost::asio::awaitable<void> {
      auto pair = co_await connect_pair(loopback_config(Role::offerer), loopback_config(Role::answerer));
      auto& closing = offerer_closes ? pair.offerer_channel : pair.answerer_channel;
      auto& other = offerer_closes ? pair.answerer_channel : pair.offerer_channel;
      closing->close();
      EXPECT_TRUE(std::holds_alternative<ChannelClosed>(co_await closing->next_event()));
      EXPECT_TRUE(std::holds_alternative<ChannelClosed>(co_await other->next_event()));
      EXPECT_THROW(co_await other->async_send("late"), Error);
    });
  }
}

// Closing right after sending must not lose what the association has not taken yet: the peer
// gets every message, in order, and then the close.
TEST(PeerConnectionTest, ClosingAChannelDeliversEverythingSentBeforeIt) {
  run_async([]() -> boost::asio::awaitable<void> {
    auto pair = co_await connect_pair(loopback_config(Role::offerer), loopback_config(Role::answerer));
    constexpr int count = 6;
    for (int i = 0; i < count; ++i)
      co_await pair.offerer_channel->async_send(std::to_string(i) + pattern(default_max_message_size - 8));
    EXPECT_GT(pair.offerer_channel->buffered_amount(), 0u)
        << "nothing was left queued, so the close was not put to the test";
    pair.offerer_channel->close();
    EXPECT_THROW(co_await pair.offerer_channel->async_send("after the close"), Error);
    for (int i = 0; i < count; ++i) {
      const auto event = co_await pair.answerer_channel->next_event();
      const auto* message = std::get_if<ChannelMessage>(&event);
      CO_ASSERT_TRUE(message != nullptr);
      EXPECT_EQ(message->data, std::to_string(i) + pattern(default_max_message_size - 8));
    }
    EXPECT_TRUE(std::holds_alternative<ChannelClosed>(co_await pair.answerer_channel->next_event()));
  });
}

TEST(PeerConnectionTest, ClosingOrDroppingAPeerConnectionEndsThePeersChannelAndConnection) {
  enum class Ending { offerer_closes, answerer_closes, offerer_dropped };
  for (const Ending ending : {Ending::offerer_closes, Ending::answerer_closes, Ending::offerer_dropped}) {
    run_async([ending]() -> boost::asio::awaitable<void> {
      auto pair = co_await connect_pair(loopback_config(Role::offerer), loopback_config(Role::answerer));
      const bool offerer_ends = ending != Ending::answerer_closes;
      auto& other = offerer_ends ? pair.answerer : pair.offerer;
      auto& other_channel = offerer_ends ? pair.answerer_channel : pair.offerer_channel;
      if (ending == Ending::offerer_dropped) {
        pair.offerer.reset();  // aborts the association without an orderly close
      } else {
        (offerer_ends ? pair.offerer : pair.answerer)->close();
      }
      const auto channel_end = co_await other_channel->next_event();
      const auto connection_end = co_await next_end(*other);
      // Dropping aborts the association: a deliberate end as much as a close, not a failure.
      EXPECT_TRUE(std::holds_alternative<ChannelClosed>(channel_end));
      EXPECT_EQ(connection_end.state, ConnectionState::closed) << connection_end.reason;
    });
  }
}

// Servers that cannot be used are left out of gathering, each with a note that names it but not
// the credential; the connection goes on over what remains, well within the negotiation's limit.
TEST(PeerConnectionTest, UnusableIceServersAreLeftOutOfGathering) {
  // A bound socket nobody reads: a server that has vanished without closing its port.
  boost::asio::io_context context;
  boost::asio::ip::udp::socket silent(context,
                                      boost::asio::ip::udp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
  // A label longer than 63 characters: the resolver refuses the name without asking anyone.
  const std::string unresolvable = std::string(64, 'x') + ".example";
  const IceServer server{{"turns:" + unresolvable + ":5349", "turn:" + unresolvable + ":3478?transport=udp",
                          "turn:127.0.0.1:" + std::to_string(silent.local_endpoint().port())},
                         "operator",
                         "secret-credential-7"};
  testing::internal::CaptureStderr();
  run_async([&]() -> boost::asio::awaitable<void> {
    auto offerer_config = loopback_config(Role::offerer);
    offerer_config.ice_server = server;
    const auto start = std::chrono::steady_clock::now();
    auto pair = co_await connect_pair(offerer_config, loopback_config(Role::answerer));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    co_await pair.offerer_channel->async_send("through what remains");
    EXPECT_EQ((co_await next_message(*pair.answerer_channel)).data, "through what remains");
  });
  const std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_NE(notes.find(unresolvable), std::string::npos) << notes;
  EXPECT_EQ(notes.find("secret-credential-7"), std::string::npos) << notes;
}

TEST(PeerConnectionTest, ForgedFingerprintIsRefused) {
  run_async([]() -> boost::asio::awaitable<void> {
    PeerConnection offerer(loopback_config(Role::offerer));
    PeerConnection answerer(loopback_config(Role::answerer));
    auto channel = offerer.create_data_channel(test_support::channel_label);
    // A relay in the signalling path swaps in its own certificate's fingerprint.
    const test_support::DescriptionFilter swap_fingerprint = [](SessionDescription& answer) {
      const auto at = answer.sdp.find("a=fingerprint:sha-256 ") + 22;
      answer.sdp[at] = answer.sdp[at] == 'A' ? 'B' : 'A';
    };
    co_await test_support::exchange_descriptions(offerer, answerer, nullptr, swap_fingerprint);
    const auto ended = co_await next_end(offerer);
    EXPECT_EQ(ended.state, ConnectionState::failed);
    EXPECT_NE(ended.reason.find("does not match the fingerprint"), std::string::npos) << ended.reason;
    EXPECT_TRUE(std::holds_alternative<ChannelError>(co_await channel->next_event()));
    EXPECT_EQ((co_await next_end(answerer)).state, ConnectionState::failed);
  });
}

}  // namespace
}  // namespace lumanor::datachannel
