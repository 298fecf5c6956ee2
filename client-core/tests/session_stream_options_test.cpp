// Each of the session stream's options against the peer event it decides, over a scripted
// session socket and a real data channel on loopback whose peer is scripted too (the
// negotiation included): what ends the session, what reaches the role, what the observer hears.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scripted_channel_peer.h"
#include "session_stream_fixture.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using Server = testing::ScriptedWebSocketServer;
using testing::ScriptedChannelPeer;
using testing::SessionStreamTest;
using namespace std::chrono_literals;
using nlohmann::json;

// A message of the peer's that the role records by its name; the last one makes the role stop.
std::string named(const std::string& name, bool last = false) {
  json message = {{"type", "relay"}, {"name", name}};
  if (last) message["last"] = true;
  return message.dump();
}

// Asks the role to send a message of `bytes` bytes.
std::string send_request(std::size_t bytes) { return json({{"type", "relay"}, {"send", bytes}}).dump(); }

const std::string PEER_STOP = stop_message(5).dump();

// Records the names of the messages that reach it, sends what it is asked to, stops at the
// last message or after `passes` passes.
class ScriptedRole : public SessionRole {
 public:
  ScriptedRole(StopSignal& stop, int passes) : stop_(stop), passes_(passes) {}

  void keys_agreed(protocol::SessionKeys) override {}
  asio::awaitable<void> before_wait(SessionStream&) override {
    if (passes_ > 0 && --passes_ == 0) stop_.request();
    co_return;
  }
  asio::awaitable<void> on_message(SessionStream& stream, const json& message) override {
    if (message.contains("send")) {
      const json large = std::string(message["send"].get<std::size_t>(), 'a');
      const bool sent = co_await stream.send(large);
      received.push_back(sent ? "sent" : "not sent");
      co_return;
    }
    received.push_back(message.value("name", message.dump()));
    if (message.value("last", false)) stop_.request();
  }
  void streaming_ended() override { ++ended; }

  std::vector<std::string> received;
  int ended = 0;

 private:
  StopSignal& stop_;
  int passes_;
};

class RecordingObserver : public SessionObserver {
 public:
  void data_channel_failed(const Error& error) override { heard.push_back("failed: " + error.message()); }
  void data_channel_refused(const Error&) override { heard.push_back("refused"); }
  void switched_to_relay(std::string_view reason) override { heard.push_back("relay: " + std::string(reason)); }

  std::vector<std::string> heard;
};

// What the peer read on the socket, in the server's thread; read once the server is gone.
struct PeerReads {
  std::vector<std::string> kinds;

  // Reads until a message of `kind`, recording each kind or type it read.
  Server::Step until(std::string kind) {
    return [this, kind](Server::WebSocket& ws) {
      for (;;) {
        boost::beast::flat_buffer buffer;
        ws.read(buffer);
        const auto message = json::parse(boost::beast::buffers_to_string(buffer.data()));
        const auto read = std::string(payload_kind(message).value_or(message_type(message).value_or("")));
        kinds.push_back(read == "controller.keepalive" ? read + " " + message["seq"].dump() : read);
        if (read == kind) return;
      }
    };
  }
};

const std::string LOCAL_UNAVAILABLE(REASON_LOCAL_CHANNEL_UNAVAILABLE);

TEST_F(SessionStreamTest, EachOptionDecidesWhatItsPeerEventDoes) {
  using Steps = std::vector<Server::Step>;
  struct Case {
    const char* name;
    std::function<void(SessionStreamOptions&)> set;
    // The peer's steps after its key; `channel` has the data channel's end, `reads` what it
    // reads on the socket.
    std::function<Steps(const ScriptedChannelPeer& channel, PeerReads& reads)> peer;
    std::string end;
    std::vector<std::string> received;
    std::vector<std::string> heard;
    std::vector<std::string> peer_read;
    std::size_t peer_takes = datachannel::default_max_message_size;
    int passes = 0;     // the role stops after this many; 0: never
    bool keyed = true;  // the peer sends its key before its steps
  };
  const auto nothing = [](SessionStreamOptions&) {};
  // A pause, not a deadline: it lets the channel's close reach the stream before the stop
  // that follows it on the socket. The outcome expected holds however long it lasts.
  const Server::Step close_first = [](Server::WebSocket&) { std::this_thread::sleep_for(300ms); };
  const Case cases[] = {
      {"a stop on the channel ends the session",
       nothing,
       [](auto& channel, auto&) -> Steps {
         return {channel.offer(), channel.send(PEER_STOP), channel.send(named("after", true))};
       },
       "stopped by the peer",
       {},
       {},
       {}},
      {"a stop on the channel is ignored",
       [](auto& options) { options.data_channel_stop = DataChannelStop::Ignored; },
       [](auto& channel, auto&) -> Steps {
         return {channel.offer(), channel.send(PEER_STOP), channel.send(named("after", true))};
       },
       "stopped here",
       {"after"},
       {},
       {}},
      {"the socket's messages beside the channel are dropped",
       nothing,
       [](auto& channel, auto&) -> Steps {
         return {channel.offer(), Server::text(named("on the socket")), Server::text(PEER_STOP)};
       },
       "stopped by the peer",
       {},
       {},
       {}},
      {"the socket's messages beside the channel are handled",
       [](auto& options) { options.socket_payloads = SocketPayloadsBesideDataChannel::Handled; },
       [](auto& channel, auto&) -> Steps {
         return {channel.offer(), Server::text(named("on the socket")), Server::text(PEER_STOP)};
       },
       "stopped by the peer",
       {"on the socket"},
       {},
       {}},
      {"a channel that closes before the peer's stop: no switch",
       nothing,
       [&](auto& channel, auto&) -> Steps {
         return {channel.offer(), channel.close(), close_first, Server::text(PEER_STOP)};
       },
       "stopped by the peer",
       {},
       {},
       {}},
      {"a channel that closes before the peer's stop: no failure",
       [](auto& options) { options.failed_data_channel = FailedDataChannel::EndsSession; },
       [&](auto& channel, auto&) -> Steps {
         return {channel.offer(), channel.close(), close_first, Server::text(PEER_STOP)};
       },
       "stopped by the peer",
       {},
       {},
       {}},
      {"a channel that closes with no stop after it switches to the relay",
       [](auto& options) { options.limits.stop_after_close = 100ms; },
       [](auto& channel, auto& reads) -> Steps {
         return {channel.offer(), channel.close(), reads.until("transport.fallback"), Server::text(PEER_STOP)};
       },
       "stopped by the peer",
       {},
       {"failed: WebRTC data channel closed", "relay: " + LOCAL_UNAVAILABLE},
       {"transport.fallback"}},
      {"a channel that closes with no stop after it ends the session",
       [](auto& options) {
         options.limits.stop_after_close = 100ms;
         options.failed_data_channel = FailedDataChannel::EndsSession;
       },
       [](auto& channel, auto&) -> Steps {
         return {channel.offer(), channel.close()};
       },
       "WebRTC data channel closed",
       {},
       {},
       {}},
      {"a send the channel refuses ends the session",
       nothing,
       [](auto& channel, auto&) -> Steps {
         return {channel.offer(), channel.send(send_request(8192))};
       },
       "WebRTC data-channel send failed",
       {},
       {},
       {},
       4096},
      {"a send the channel refuses switches to the relay",
       [](auto& options) { options.refused_send = RefusedDataChannelSend::SwitchesToRelay; },
       [](auto& channel, auto& reads) -> Steps {
         return {channel.offer(), channel.send(send_request(8192)), reads.until("transport.fallback"),
                 Server::text(PEER_STOP)};
       },
       "stopped by the peer",
       {"not sent"},
       {"refused", "relay: " + LOCAL_UNAVAILABLE},
       {"transport.fallback"},
       4096},
      {"a stop before the keys ends the session in order",
       nothing,
       [](auto&, auto&) -> Steps { return {Server::text(PEER_STOP)}; },
       "stopped by the peer",
       {},
       {},
       {},
       datachannel::default_max_message_size,
       0,
       false},
      {"a stop before the keys fails the session",
       [](auto& options) { options.peer_stop_before_keys = "the peer stopped early"; },
       [](auto&, auto&) -> Steps { return {Server::text(PEER_STOP)}; },
       "the peer stopped early",
       {},
       {},
       {},
       datachannel::default_max_message_size,
       0,
       false},
      {"keepalives go on the socket from the first pass",
       [](auto& options) {
         options.keepalives = true;
         options.tick = 10ms;
       },
       [](auto&, auto& reads) -> Steps {
         return {Server::text(fallback_signal(2, "peer's own").dump()), reads.until("controller.keepalive"),
                 Server::text(PEER_STOP)};
       },
       "stopped by the peer",
       {},
       {},
       {"key", "transport.fallback", "controller.keepalive 9000000000000000"}},
      {"the tick ends the waits of a quiet session",
       [](auto& options) { options.tick = 10ms; },
       [](auto&, auto&) -> Steps { return {Server::text(fallback_signal(2, "peer's own").dump())}; },
       "stopped here",
       {},
       {},
       {},
       datachannel::default_max_message_size,
       5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stop_.clear();
    options_ = scripted_options();
    options_.limits.negotiation_options.local_addresses = {"127.0.0.1"};
    c.set(options_);
    ScriptedChannelPeer channel(c.peer_takes);
    PeerReads reads;
    ScriptedRole role(stop_, c.passes);
    RecordingObserver observer;
    std::string end;
    {
      auto script = testing::joined(c.keyed);
      for (auto& step : c.peer(channel, reads)) script.push_back(std::move(step));
      Server server(script);
      end = run(server, role, observer);
    }
    EXPECT_TRUE(end.starts_with(c.end)) << end;
    EXPECT_EQ(role.received, c.received);
    EXPECT_EQ(observer.heard, c.heard);
    EXPECT_EQ(reads.kinds, c.peer_read);
    EXPECT_EQ(role.ended, c.end.starts_with("stopped") ? 1 : 0);
  }
}

}  // namespace
}  // namespace lumanor::client_core
