#pragma once
// Where the sides of a session differ on purpose, each difference named: the options of a
// session stream (session_stream.h), chosen at each program's call. A plain value.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lumanor/client_core/session/key_signal.h"
#include "lumanor/client_core/session/session_transport.h"
#include "lumanor/client_core/sockets/websocket_handle.h"
#include "lumanor/client_core/webrtc/webrtc_negotiation.h"

namespace lumanor::client_core {

// The seq a message of the stream's gets, asked when it is sent.
using SequenceSource = std::function<std::uint64_t()>;

inline SequenceSource fixed_sequence(std::uint64_t seq) {
  return [seq] { return seq; };
}

// What the peer's messages on the socket become while the data channel carries the session.
enum class SocketPayloadsBesideDataChannel { Dropped, Handled };
// Whether a "stop" that comes on the data channel ends the session.
enum class DataChannelStop { EndsSession, Ignored };
// What a data channel that fails to read does to the session, once no "stop" followed it.
enum class FailedDataChannel { SwitchesToRelay, EndsSession };
// What a send that the data channel refuses does to the session.
enum class RefusedDataChannelSend { SwitchesToRelay, EndsSession };

// The waits of a session; the defaults are the programs' values, tests shorten them.
struct SessionLimits {
  // From the socket's "ready" until the peer's key has arrived, its "peer.ready" included.
  std::chrono::milliseconds key_exchange{30'000};
  std::chrono::milliseconds negotiation = TRANSPORT_NEGOTIATION_DEADLINE;
  NegotiationOptions negotiation_options;
  // The longest a send may go without getting anything out.
  std::chrono::milliseconds send_stall = SEND_STALL_LIMIT;
  // How long a failed data channel waits for the peer's "stop" that may still be on its way:
  // a peer that stops says so on the socket, through the plane, and then closes its channel,
  // whose close can arrive first.
  std::chrono::milliseconds stop_after_close{1'000};
};

struct SessionStreamOptions {
  NegotiationRole negotiation_role = NegotiationRole::Offerer;
  // The longest wait of one pass; none: only the role's due time and the sources end a wait.
  std::optional<std::chrono::milliseconds> tick;
  // A keepalive on the socket at the first pass and every 3 s after, seqs from
  // FIRST_KEEPALIVE_SEQUENCE up.
  bool keepalives = false;
  // The seqs of this side's "stop" and of its fallback signal when it leaves the data channel.
  SequenceSource stop_sequence;
  SequenceSource fallback_sequence;
  // How the errors name a peer key that cannot be used.
  PeerKeyTexts key_texts;
  // A peer's "stop" before its key fails the session with this text; none: ends it in order.
  std::optional<std::string> peer_stop_before_keys;
  SocketPayloadsBesideDataChannel socket_payloads = SocketPayloadsBesideDataChannel::Dropped;
  DataChannelStop data_channel_stop = DataChannelStop::EndsSession;
  FailedDataChannel failed_data_channel = FailedDataChannel::SwitchesToRelay;
  RefusedDataChannelSend refused_send = RefusedDataChannelSend::EndsSession;
  SessionLimits limits;
};

inline constexpr std::uint64_t FIRST_KEEPALIVE_SEQUENCE = 9'000'000'000'000'000;

}  // namespace lumanor::client_core
