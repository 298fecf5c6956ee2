#include "lumanor/client_core/webrtc/webrtc_negotiation.h"

#include <memory>
#include <string_view>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/webrtc/webrtc_signals.h"
#include "lumanor/protocol/error.h"
#include "webrtc/connection_parts.h"
#include "webrtc/data_channel_pump.h"
#include "webrtc/peer_events.h"

namespace lumanor::client_core {
namespace {

using datachannel::PeerConnection;

// Room for two of the largest messages in flight towards us.
constexpr std::size_t SCTP_RECEIVE_BUFFER = 2'097'152;

datachannel::PeerConnectionConfig connection_config(NegotiationRole role, const TurnCredential& turn,
                                                    const NegotiationOptions& options) {
  datachannel::PeerConnectionConfig config;
  config.role = role == NegotiationRole::Offerer ? datachannel::Role::offerer : datachannel::Role::answerer;
  // realm and expires_at are not the stack's business.
  config.ice_server = datachannel::IceServer{turn.urls, turn.username, turn.credential};
  config.max_message_size = MAX_DATA_CHANNEL_MESSAGE;
  config.sctp_receive_buffer = SCTP_RECEIVE_BUFFER;
  config.local_addresses = options.local_addresses;
  config.transport_policy =
      options.relay_only ? datachannel::TransportPolicy::relay_only : datachannel::TransportPolicy::all;
  return config;
}

// Runs a step of the stack; its refusal passes up in the stack's own words.
template <class Step>
void stack_step(Step&& step) {
  try {
    step();
  } catch (const datachannel::Error& error) {
    throw Error(error.what());
  }
}

// Sets the local description (offer or answer), waits for every candidate and sends the result.
boost::asio::awaitable<void> send_own_description(SessionSocket& socket, PeerConnection& peer,
                                                  webrtc::PeerEvents& events, std::chrono::milliseconds gathering_limit,
                                                  std::string_view kind, std::string_view unavailable) {
  stack_step([&] { peer.set_local_description(); });
  co_await events.wait_for_ice_gathering(gathering_limit);
  const auto local = peer.local_description();
  if (!local) throw Error(std::string(unavailable));
  const WebRtcDescription description{local->type, local->sdp};
  co_await send_signal(socket, kind, description);
}

boost::asio::awaitable<void> apply_peer_description(SessionSocket& socket, PeerConnection& peer,
                                                    std::string_view kind) {
  const WebRtcDescription received = co_await wait_for_signal(socket, kind);
  const datachannel::SessionDescription description{received.type, received.sdp};
  stack_step([&] { peer.set_remote_description(description); });
}

// Starts the channel's pump and waits for the channel to open; the queue's receiving end.
boost::asio::awaitable<IncomingQueue> wait_for_open(const std::shared_ptr<datachannel::DataChannel>& channel,
                                                    std::chrono::milliseconds limit) {
  const auto executor = co_await boost::asio::this_coro::executor;
  auto texts = std::make_shared<TextInbox>(executor, INCOMING_QUEUE_CAPACITY);
  auto open = std::make_shared<webrtc::OpenNotice>(executor, 1);
  boost::asio::co_spawn(executor, webrtc::data_channel_pump(channel, texts, open), boost::asio::detached);
  IncomingQueue incoming(std::move(texts));

  boost::asio::steady_timer timer(executor, limit);
  TimerSource deadline(timer);
  const auto ready = co_await select(*open, deadline);
  if (ready.index() == 1) throw Error("timed out waiting for WebRTC data channel to open");
  if (!std::get<0>(ready)) throw Error("WebRTC data channel closed before opening");
  co_return incoming;
}

}  // namespace

boost::asio::awaitable<WebRtcConnection> negotiate_webrtc(SessionSocket& socket, NegotiationRole role,
                                                          const TurnCredential& turn, NegotiationOptions options) {
  webrtc::PeerEvents events(co_await boost::asio::this_coro::executor);
  auto parts = std::make_unique<WebRtcConnection::Parts>();
  const auto config = connection_config(role, turn, options);
  parts->peer =
      with_context("could not create WebRTC peer connection", [&] { return std::make_shared<PeerConnection>(config); });
  // At once: the answerer gathers while it waits for the offer, and the notice that its gathering
  // is complete must wait in the queue for send_own_description, however early it comes.
  events.start_handler(parts->peer);

  if (role == NegotiationRole::Offerer) {
    parts->channel = with_context("could not create WebRTC data channel",
                                  [&] { return parts->peer->create_data_channel(SESSION_CHANNEL_LABEL); });
    co_await send_own_description(socket, *parts->peer, events, options.ice_gathering, WEBRTC_OFFER,
                                  "WebRTC offer is unavailable after ICE gathering");
    co_await apply_peer_description(socket, *parts->peer, WEBRTC_ANSWER);
  } else {
    co_await apply_peer_description(socket, *parts->peer, WEBRTC_OFFER);
    co_await send_own_description(socket, *parts->peer, events, options.ice_gathering, WEBRTC_ANSWER,
                                  "WebRTC answer is unavailable after ICE gathering");
    parts->channel = co_await events.wait_for_remote_channel(options.remote_channel);
  }
  auto incoming = co_await wait_for_open(parts->channel, options.channel_open);
  co_return WebRtcConnection(std::move(parts), std::move(incoming));
}

}  // namespace lumanor::client_core
