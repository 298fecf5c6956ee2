// The pump between a real data channel (two peer connections over loopback) and the incoming
// queue: what it queues, what ends it, and that a slow reader loses nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "lumanor/client_core/webrtc/incoming_queue.h"
#include "lumanor/client_core/sockets/select.h"
#include "peer_pair.h"
#include "run_coroutine.h"
#include "webrtc/data_channel_pump.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
namespace dc = datachannel;
using namespace asio::experimental::awaitable_operators;
using testing::run_coroutine;
using webrtc::data_channel_pump;
using webrtc::OpenNotice;

struct Sent {
  std::string data;
  bool binary = false;
};

// A connected pair whose answering channel is pumped into a queue of the usual capacity.
struct PumpedPair {
  dc::test_support::PeerPair pair;
  std::shared_ptr<TextInbox> texts;
  std::shared_ptr<OpenNotice> open;

  asio::awaitable<void> pump() { return data_channel_pump(pair.answerer_channel, texts, open); }

  asio::awaitable<void> send(const std::vector<Sent>& messages) {
    for (const auto& message : messages) co_await pair.offerer_channel->async_send(message.data, message.binary);
  }
};

asio::awaitable<PumpedPair> pumped_pair(std::size_t receiver_limit = MAX_DATA_CHANNEL_MESSAGE) {
  auto answerer = dc::test_support::loopback_config(dc::Role::answerer);
  answerer.max_message_size = receiver_limit;
  PumpedPair pumped;
  pumped.pair = co_await dc::test_support::connect_pair(dc::test_support::loopback_config(dc::Role::offerer), answerer);
  const auto executor = co_await asio::this_coro::executor;
  pumped.texts = std::make_shared<TextInbox>(executor, INCOMING_QUEUE_CAPACITY);
  pumped.open = std::make_shared<OpenNotice>(executor, 1);
  co_return pumped;
}

// Reads `count` texts (fewer when the queue ends first); after all of them the channel is
// closed on this side, which ends the pump, so the queue must end next.
asio::awaitable<std::vector<std::string>> read_then_close(IncomingQueue& queue, dc::DataChannel& channel,
                                                          std::size_t count) {
  std::vector<std::string> texts;
  while (texts.size() < count) {
    auto text = co_await receive(queue);
    if (!text) co_return texts;
    texts.push_back(std::move(*text));
  }
  channel.close();
  if (co_await receive(queue)) ADD_FAILURE() << "a text after the close";
  co_return texts;
}

// Long texts as their length, so that a failure stays readable.
std::vector<std::string> shown(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) out.push_back(text.size() > 64 ? std::to_string(text.size()) + " bytes" : text);
  return out;
}

struct PumpCase {
  const char* name;
  Sent middle;
  bool queued;
  std::size_t receiver_limit = MAX_DATA_CHANNEL_MESSAGE;
};

TEST(DataChannelPump, QueuesValidTextUpToTheLimitAndEndsOnAnythingElse) {
  const std::string largest(MAX_DATA_CHANNEL_MESSAGE, 'a');
  const PumpCase cases[] = {
      {"text", {"hello"}, true},
      {"binary holding UTF-8", {"h\xc3\xa9llo", true}, true},
      {"exactly 1 MiB", {largest}, true},
      {"binary not UTF-8", {"\xff\xfe", true}, false},
      // The stack would refuse it itself at its usual limit; with room there the pump must.
      {"one byte over 1 MiB", {largest + "a"}, false, 2 * MAX_DATA_CHANNEL_MESSAGE},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    asio::io_context io;
    const auto seen = run_coroutine(io, [&]() -> asio::awaitable<std::vector<std::string>> {
      auto pumped = co_await pumped_pair(each.receiver_limit);
      IncomingQueue queue(pumped.texts);
      const std::vector<Sent> messages{{"first"}, each.middle, {"after"}};
      auto sender = pumped.send(messages);
      auto reader = read_then_close(queue, *pumped.pair.answerer_channel, messages.size());
      co_return co_await (pumped.pump() && std::move(sender) && std::move(reader));
    }());
    const std::vector<std::string> expected =
        each.queued ? std::vector<std::string>{"first", each.middle.data, "after"} : std::vector<std::string>{"first"};
    EXPECT_EQ(shown(seen), shown(expected));
  }
}

TEST(DataChannelPump, AReaderThatFallsBehindLosesNothing) {
  asio::io_context io;
  std::vector<Sent> messages;
  std::vector<std::string> expected;
  for (int index = 0; index < 3 * static_cast<int>(INCOMING_QUEUE_CAPACITY); ++index) {
    messages.push_back({"message " + std::to_string(index)});
    expected.push_back(messages.back().data);
  }
  const auto seen = run_coroutine(io, [&]() -> asio::awaitable<std::vector<std::string>> {
    auto pumped = co_await pumped_pair();
    IncomingQueue queue(pumped.texts);
    // The reader starts only once everything was sent, so the pump waits for room meanwhile.
    auto send_then_read = [&]() -> asio::awaitable<std::vector<std::string>> {
      co_await pumped.send(messages);
      co_return co_await read_then_close(queue, *pumped.pair.answerer_channel, messages.size());
    };
    auto reader = send_then_read();
    co_return co_await (pumped.pump() && std::move(reader));
  }());
  EXPECT_EQ(seen, expected);
}

TEST(DataChannelPump, EndsWhenTheQueueIsDroppedWhileItWaitsForRoom) {
  asio::io_context io;
  run_coroutine(io, [&]() -> asio::awaitable<void> {
    auto pumped = co_await pumped_pair();
    std::optional<IncomingQueue> queue(std::in_place, pumped.texts);
    std::vector<Sent> messages(INCOMING_QUEUE_CAPACITY + 4, Sent{"x"});
    auto send_then_drop = [&]() -> asio::awaitable<void> {
      co_await pumped.send(messages);
      queue.reset();
    };
    auto dropper = send_then_drop();
    // Ends although the channel stays open: the pump saw its queue go.
    co_await (pumped.pump() && std::move(dropper));
    EXPECT_EQ(pumped.pair.answerer_channel.use_count(), 1);
  }());
}

}  // namespace
}  // namespace lumanor::client_core
