#pragma once
// The wait for the target's visible consent to a session request of the command line: events
// of the presence socket (opened and authenticated before the request, so no answer is missed)
// until the one about this session, or the request's time runs out.
//
// Runs on the session task that owns the presence socket; the socket stays the caller's.

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/sockets/presence_socket.h"

namespace lumanor::controller {

// How many seconds the consent wait lasts for the session request's reply:
// `expires_in_seconds` clamped to 1..300, plus 5, so 6 to 305; 125 when the member is absent or
// not an unsigned integer (negative, fractional, text). Pure.
std::chrono::seconds consent_wait_seconds(const nlohmann::json& session_request_reply);

// What the accepted event hands over. The ticket is the session socket's bearer token: never
// print or log it.
struct Consent {
  std::string ticket;
  client_core::TurnCredential turn;
};

// Reads presence events until one whose "session_id" is the text `session_id`: a
// "session.accepted" gives its ticket and TURN credential, a "session.rejected" fails with
// "target rejected the session". Events of other sessions or of other types are skipped.
// Throws Error: "accepted event has no ticket" (absent or not text), "accepted event has no
// TURN credentials" (absent; a present but malformed one fails with the record reader's
// error), "target consent request expired" once `limit` has passed, and the socket's errors.
boost::asio::awaitable<Consent> wait_for_consent(client_core::PresenceSocket& socket, const std::string& session_id,
                                                 std::chrono::steady_clock::duration limit);

}  // namespace lumanor::controller
