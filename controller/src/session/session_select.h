#pragma once
// The waits of both controller session drivers (the command-line session and the desktop
// session driver). With a WebRTC data channel, session_select: whichever comes first of the
// next session-socket message, the next data-channel message and the caller's timer (its
// tick). On the relay, next_session_message_before: the socket or the tick.
// The socket still matters on WebRTC: "stop" and "transport.fallback" arrive there.
//
// Both message sources come back as values, their failures included, so the caller tells a
// failing socket (the session ends) apart from a failing data channel (switch to the relay):
//   boost::asio::steady_timer tick(executor);
//   tick.expires_after(250ms);
//   auto ready = co_await session_select(socket, webrtc, tick);
//   if (auto* from_socket = std::get_if<SocketMessage>(&ready)) {
//     if (!from_socket->message) throw from_socket->message.error(); ...
//   } else if (auto* from_channel = std::get_if<DataChannelMessage>(&ready)) { ... }
//   else { /* TickElapsed: nothing came within the tick */ }
//
// Fairness and loss: built on `select` (client-core sockets/select.h), which looks at the
// sources from a randomly chosen one on every call, so neither channel starves the other, and
// never takes a message it does not return. Run it on the session task's executor, the one the
// socket and the data channel belong to; all three sources must outlive the call.

#include <expected>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {

// A session-socket message (any JSON value), or the socket's error: "session socket closed",
// the read error, or the JSON reader's error.
struct SocketMessage {
  std::expected<nlohmann::json, Error> message;
};

// A data-channel message (any JSON value), or "WebRTC data channel closed", or "invalid WebRTC
// data-channel JSON" with the reader's error as its cause.
struct DataChannelMessage {
  std::expected<nlohmann::json, Error> message;
};

// The timer expired (or was cancelled) before either channel had a message.
struct TickElapsed {};

using SessionSelected = std::variant<SocketMessage, DataChannelMessage, TickElapsed>;

// Waits until one source is ready and returns it. `tick` is armed by the caller, who chooses
// its length; an expiry already past returns TickElapsed at once unless a message is ready.
boost::asio::awaitable<SessionSelected> session_select(client_core::SessionSocket& socket,
                                                      client_core::WebRtc& data_channel,
                                                      boost::asio::steady_timer& tick);

// The wait on the relay: the next session-socket message, or nullopt when `tick` expires (or
// is cancelled) first. Throws the socket's errors, as next_session_message does.
boost::asio::awaitable<std::optional<nlohmann::json>> next_session_message_before(client_core::SessionSocket& socket,
                                                                                boost::asio::steady_timer& tick);

}  // namespace lumanor::controller
