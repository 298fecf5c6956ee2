#pragma once
// Opens the WebRTC data channel of a session, signalling over the session socket: the
// controller offers, the agent answers. Each end gathers every ICE candidate first (direct
// and through the session's TURN server) and sends its whole description once.
//
// Call order: after the key exchange on the session socket; the negotiation is the socket's
// only user while it runs, on the session task's executor (one thread). The caller bounds
// the whole negotiation; abandoning it at any wait (cancellation, e.g. an awaitable `||` with
// a deadline) releases everything it made: the peer connection, its threads and sockets, the
// channel and its pump. It sends nothing to the peer when it fails.

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/sockets/session_socket.h"
#include "lumanor/client_core/webrtc/webrtc_connection.h"

namespace lumanor::client_core {

enum class NegotiationRole { Offerer, Answerer };

// The label of the channel the offerer creates; the answerer takes whatever the peer opens.
inline constexpr const char* SESSION_CHANNEL_LABEL = "lumanor.e2e.screen.v1";

struct NegotiationOptions {
  // The waits of the negotiation itself; the defaults are the programs' values.
  std::chrono::milliseconds ice_gathering{10'000};
  std::chrono::milliseconds remote_channel{20'000};
  std::chrono::milliseconds channel_open{20'000};
  // Tests only: gather host candidates on these addresses alone (e.g. {"127.0.0.1"}) so that
  // no packet leaves the machine. Empty: every interface.
  std::vector<std::string> local_addresses;
  // Tests only: pair relay candidates alone, to prove the route through the TURN server.
  bool relay_only = false;
};

// Returns the open channel. The ICE server is the TURN credential's URLs, user name and
// credential. Throws Error, with the stack's error as cause where one is given:
// "could not create WebRTC peer connection", "could not create WebRTC data channel", the
// stack's own text for an offer, answer or description it refuses, "ICE gathering timed out",
// "ICE gathering event stream closed", "WebRTC offer is unavailable after ICE gathering" /
// "WebRTC answer is unavailable after ICE gathering", the errors of wait_for_signal
// (webrtc_signals.h), "timed out waiting for the remote WebRTC data channel", "peer connection
// closed before creating a data channel", "timed out waiting for WebRTC data channel to open",
// "WebRTC data channel closed before opening", and the session socket's errors.
boost::asio::awaitable<WebRtcConnection> negotiate_webrtc(SessionSocket& socket, NegotiationRole role,
                                                          const TurnCredential& turn, NegotiationOptions options = {});

}  // namespace lumanor::client_core
