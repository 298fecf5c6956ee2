#pragma once
// The peer's end of a session's data channel, played by a scripted WebSocket server's steps
// (scripted_websocket_server.h): it offers the channel on the session socket, reads the answer
// and then, step by step, sends on the channel or closes it. Everything runs on the server's
// thread, the peer's own waits on an io_context of its own. Loopback only. Test only.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/webrtc/webrtc_negotiation.h"
#include "lumanor/client_core/webrtc/webrtc_signals.h"
#include "lumanor/datachannel/peer_connection.h"
#include "peer_pair.h"
#include "scripted_websocket_server.h"

namespace lumanor::client_core::testing {

class ScriptedChannelPeer {
 public:
  using Step = ScriptedWebSocketServer::Step;
  using WebSocket = ScriptedWebSocketServer::WebSocket;

  // `max_message_size`: the largest message the peer takes; a longer one is refused to the
  // sender.
  explicit ScriptedChannelPeer(std::size_t max_message_size = datachannel::default_max_message_size)
      : state_(std::make_shared<State>()) {
    state_->config = datachannel::test_support::loopback_config(datachannel::Role::offerer);
    state_->config.max_message_size = max_message_size;
  }

  // Offers the channel, applies the answer the stream sends back and waits until it is open.
  Step offer() const {
    return [state = state_](WebSocket& ws) {
      state->peer = std::make_unique<datachannel::PeerConnection>(state->config);
      state->channel = state->peer->create_data_channel(SESSION_CHANNEL_LABEL);
      state->peer->set_local_description();
      state->run(datachannel::test_support::wait_for_gathering(*state->peer));
      const auto offer = state->peer->local_description().value();
      nlohmann::json members = nlohmann::json::object();
      members["description"] = {{"type", offer.type}, {"sdp", offer.sdp}};
      ScriptedWebSocketServer::text(signal_message(1, WEBRTC_OFFER, std::move(members)).dump())(ws);
      const auto answer = next_of_kind(ws, WEBRTC_ANSWER);
      const auto& description = answer.at("payload").at("description");
      state->peer->set_remote_description({description.at("type"), description.at("sdp")});
      state->run(opened(*state->channel));
    };
  }

  Step send(std::string text) const {
    return [state = state_, text = std::move(text)](WebSocket&) { state->run(state->channel->async_send(text)); };
  }

  // Closes the whole connection: the stream's channel ends.
  Step close() const {
    return [state = state_](WebSocket&) { state->peer->close(); };
  }

 private:
  struct State {
    datachannel::PeerConnectionConfig config;
    boost::asio::io_context io;
    std::unique_ptr<datachannel::PeerConnection> peer;
    std::shared_ptr<datachannel::DataChannel> channel;

    void run(boost::asio::awaitable<void> task) {
      bool done = false;
      std::exception_ptr failure;
      boost::asio::co_spawn(io, std::move(task), [&](std::exception_ptr error) {
        failure = error;
        done = true;
      });
      io.restart();
      while (!done && io.run_one_for(std::chrono::seconds(20)) > 0) {
      }
      if (failure) std::rethrow_exception(failure);
      if (!done) throw std::runtime_error("the channel peer's step did not finish in time");
    }
  };

  static boost::asio::awaitable<void> opened(datachannel::DataChannel& channel) {
    const auto event = co_await channel.next_event();
    if (!std::holds_alternative<datachannel::ChannelOpen>(event)) throw std::runtime_error("channel did not open");
  }

  static nlohmann::json next_of_kind(WebSocket& ws, std::string_view kind) {
    for (;;) {
      boost::beast::flat_buffer buffer;
      ws.read(buffer);
      auto message = nlohmann::json::parse(boost::beast::buffers_to_string(buffer.data()));
      if (payload_kind(message) == kind) return message;
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace lumanor::client_core::testing
