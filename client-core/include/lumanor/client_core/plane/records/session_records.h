#pragma once
// The control plane's records about one session: the relay credential, a session waiting for
// the target's consent, the answer to an acceptance (all three only read), and the route report
// (only written). Plain values, moved or copied between tasks whole.
//
// Readers take the object form in any key order or the array form in field order, skip unknown
// keys, refuse null in any field and throw Error with the reader's message ("missing field `x`",
// "invalid type: …, expected …", …); nothing of a partly read record is returned.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lumanor/protocol/json/record_reader.h"

namespace lumanor::client_core {

struct TurnCredential {
  std::string username;
  std::string credential;
  std::string realm;              // kept, not used
  std::vector<std::string> urls;  // handed unchanged to the WebRTC stack
  std::string expires_at;         // kept, not used: no expiry check is made
};

// The reply to a session request, as both controller drivers read it.
struct SessionRequested {
  std::string session_id;
  // The reply's "expires_in_seconds" when it is a JSON integer of at least 0; none when it is
  // absent, negative, written with a fraction or an exponent, or no number.
  std::optional<std::uint64_t> expires_in_seconds;
};

struct PendingSession {
  std::string session_id;
  std::string controller_device_id;
  std::string controller_display_name;
  std::string requested_at;
  std::string expires_at;
  std::vector<std::string> requested_permissions;  // absent: ["screen_view"]

  bool requests_input() const;  // "remote_input" anywhere in the list
};

struct SessionAccepted {
  std::string session_id;
  std::string state;
  std::string ticket;  // bearer token of the session socket
  TurnCredential turn;
  std::vector<std::string> requested_permissions;  // absent: ["screen_view"]
  std::vector<std::string> granted_permissions;    // absent: ["screen_view"]
  std::uint64_t expires_in_seconds = 0;

  bool allows_input() const;  // "remote_input" anywhere in the granted list
};

struct ConnectivityReport {
  std::string transport;  // "webrtc" or "encrypted_websocket_relay"
  std::string route;      // "direct", "relay" or "unknown"
  std::optional<std::string> local_candidate_type;
  std::optional<std::string> remote_candidate_type;
  std::optional<std::string> protocol;  // "udp" or "tcp"
  std::optional<std::uint32_t> rtt_ms;
};

// Nestable readers, for records of other messages that carry these.
const protocol::RecordReader<TurnCredential>& turn_credential_reader();

// From an already parsed value, e.g. the "turn" member of a presence event.
TurnCredential turn_credential_from_json(const nlohmann::json& value);

// Fails with "missing session id" when the reply is no object or its "session_id" no text;
// other members are not checked.
SessionRequested session_requested_from_json(const nlohmann::json& reply);

PendingSession pending_session_from_json(const nlohmann::json& value);

// The "sessions" member of the pending-sessions reply (null when it had none): an array, read in
// order; the first bad element fails the whole list.
std::vector<PendingSession> pending_sessions_from_json(const nlohmann::json& sessions);

// The accept reply's body text; a key named twice in one object is refused.
SessionAccepted session_accepted_from_json(std::string_view text);

// The six keys, absent values as null; written in ascending key order like every built value.
nlohmann::json connectivity_report_to_json(const ConnectivityReport& report);

}  // namespace lumanor::client_core
