#pragma once
// The WebRTC offer and answer as "signal" messages on the session socket. Each end sends its
// description once, whole, after ICE gathering: every candidate travels inside the SDP text.
//
// Both calls run on the session task that owns the socket; while a negotiation runs it is the
// socket's only user.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/sockets/session_socket.h"

namespace lumanor::client_core {

inline constexpr std::string_view WEBRTC_OFFER = "webrtc.offer";
inline constexpr std::string_view WEBRTC_ANSWER = "webrtc.answer";
// The error of a wait that the peer's "stop" ended.
inline constexpr std::string_view PEER_STOPPED_NEGOTIATION = "peer stopped during WebRTC negotiation";

// A session description in the JSON form both ends exchange: {"type", "sdp"}.
struct WebRtcDescription {
  std::string type;  // "offer" or "answer"
  std::string sdp;
};

// Sends {"type":"signal","seq":1,"payload":{"kind":kind,"description":{...}}}. Errors of the
// socket pass up unchanged.
boost::asio::awaitable<void> send_signal(SessionSocket& socket, std::string_view kind,
                                         const WebRtcDescription& description);

// Reads the socket until the peer's signal of `expected_kind` and returns its description.
// Everything else is dropped ("key", "controller.keepalive", the other kind, relay and server
// messages). Throws Error "peer stopped during WebRTC negotiation" on a "stop", "peer selected
// encrypted WebSocket fallback" on a fallback signal, "invalid WebRTC session description"
// (the reader's error as cause) when the description is missing or malformed, and the
// socket's errors unchanged. May be abandoned like next_session_message.
boost::asio::awaitable<WebRtcDescription> wait_for_signal(SessionSocket& socket, std::string_view expected_kind);

}  // namespace lumanor::client_core
