#pragma once
// The wait of both controller drivers for the target's visible consent, on the presence socket
// that was opened before the request, so that no answer is missed. It ends when the session's
// stop is raised (the desktop's "Stop session"), and it learns whether input was granted.
//
// Runs on the session driver's task, which owns the presence socket.

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/client_core/sockets/stop_signal.h"

namespace lumanor::controller {

// How many seconds the target has to answer, for the session request's reply: its
// "expires_in_seconds" when that is a JSON integer of at least 0 (120 otherwise: absent,
// negative, written with a fraction or an exponent, not a number), clamped to 1..300, plus 5.
// So 6 to 305, and 125 without a usable value. Pure.
std::chrono::seconds consent_wait_length(const nlohmann::json& session_request_reply);

// True when the list exists and holds the JSON text "remote_input", byte for byte. Pure.
bool grants_remote_input(const std::optional<nlohmann::json::array_t>& permissions);

// What the accepted event hands over. The ticket is the session socket's bearer token: never
// show or log it.
struct DesktopConsent {
  std::string ticket;
  client_core::TurnCredential turn;
  bool input_granted = false;
};

// Passes of at most `pass` each until the accepted or rejected event of `session_id`; events of
// other sessions, without a text "session_id" or of other types are dropped. Each pass looks
// first at the stop, then at `deadline`; a stop raised during a pass ends it at once. Throws Error: "connection
// cancelled before consent", "target consent request expired", "accepted event has no ticket", "accepted event has no
// TURN credentials" (a present but malformed one fails with the record reader's error), "target rejected the session",
// and the presence socket's errors; the presence socket is closed in order (close()) before any of
// them passes up, since the session request ends with it.
boost::asio::awaitable<DesktopConsent> wait_for_visible_consent(client_core::PresenceSocket& presence,
                                                                const std::string& session_id,
                                                                std::chrono::steady_clock::time_point deadline,
                                                                client_core::StopSignal& stop,
                                                                std::chrono::milliseconds pass);

}  // namespace lumanor::controller
