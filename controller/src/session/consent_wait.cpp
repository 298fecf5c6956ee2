/*
 * Turns the session request's reply into a consent wait length, and reads presence events until
 * this session's answer arrives or that length runs out. wait_for_consent builds one timer for
 * `limit` on the coroutine's executor and, on each pass, selects between the socket and that
 * timer. Events go through is_about, and an accepted one becomes a Consent through consent_of.
 */
#include "session/consent_wait.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;

// Used when the reply has no unsigned expires_in_seconds: the wait is then 120 + 5 = 125 seconds.
constexpr std::uint64_t DEFAULT_EXPIRY_SECONDS = 120;

// Null when the event lacks the field, so callers check for presence before they check the type.
const nlohmann::json* field(const client_core::PresenceEvent& event, const std::string& name) {
  const auto found = event.fields.find(name);
  return found == event.fields.end() ? nullptr : &found->second;
}

// An id that is absent or not text never matches, so such an event is skipped and does not fail
// the wait.
bool is_about(const client_core::PresenceEvent& event, const std::string& session_id) {
  const auto* id = field(event, "session_id");
  return id != nullptr && id->is_string() && id->get_ref<const std::string&>() == session_id;
}

Consent consent_of(const client_core::PresenceEvent& accepted) {
  const auto* ticket = field(accepted, "ticket");
  if (ticket == nullptr || !ticket->is_string()) throw Error("accepted event has no ticket");
  const auto* turn = field(accepted, "turn");
  if (turn == nullptr) throw Error("accepted event has no TURN credentials");
  return {ticket->get<std::string>(), client_core::turn_credential_from_json(*turn)};
}

}  // namespace

std::chrono::seconds consent_wait_seconds(const nlohmann::json& session_request_reply) {
  std::uint64_t expires = DEFAULT_EXPIRY_SECONDS;
  if (session_request_reply.is_object()) {
    const auto found = session_request_reply.find("expires_in_seconds");
    if (found != session_request_reply.end() && found->is_number_unsigned()) expires = found->get<std::uint64_t>();
  }
  // Clamped before the 5 is added: 0 gives 6, 60 gives 65, 600 gives 305.
  return std::chrono::seconds(std::clamp<std::uint64_t>(expires, 1, 300) + 5);
}

asio::awaitable<Consent> wait_for_consent(client_core::PresenceSocket& socket, const std::string& session_id,
                                          std::chrono::steady_clock::duration limit) {
  // One timer for the whole wait: skipped events never restart it.
  asio::steady_timer expiry(co_await asio::this_coro::executor, limit);
  for (;;) {
    // Index 0 carries a presence event and index 1 the expired timer.
    auto ready = co_await client_core::select(socket, client_core::TimerSource(expiry));
    if (ready.index() == 1) throw Error("target consent request expired");
    const auto& event = std::get<0>(ready);
    if (!is_about(event, session_id)) continue;
    if (event.type == "session.accepted") co_return consent_of(event);
    if (event.type == "session.rejected") throw Error("target rejected the session");
  }
}

}  // namespace lumanor::controller
