/*
 * Waits on the presence socket for the target's answer to one session request and turns an
 * accepted event into the session ticket, TURN credential and input grant.
 * wait_for_visible_consent runs consent_event, which loops in timer-bounded passes, checking the
 * stop and then the deadline, and drops events of other sessions. Any failure closes the presence
 * socket before it is rethrown. consent_wait_length and grants_remote_input are pure helpers for
 * the deadline and the grant.
 */
#include "desktop/desktop_consent.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;

constexpr std::uint64_t DEFAULT_EXPIRY_SECONDS = 120;

// The pointer aims into event.fields, so it stays valid only while that event lives unchanged.
const nlohmann::json* field(const client_core::PresenceEvent& event, const std::string& name) {
  const auto found = event.fields.find(name);
  return found == event.fields.end() ? nullptr : &found->second;
}

// A numeric or missing session_id never matches, even if its value looks equal.
bool is_about(const client_core::PresenceEvent& event, const std::string& session_id) {
  const auto* id = field(event, "session_id");
  return id != nullptr && id->is_string() && id->get_ref<const std::string&>() == session_id;
}

// The turn field is only checked for presence here; its shape is left to
// turn_credential_from_json. A granted_permissions field that is absent or not an array leaves
// input ungranted.
DesktopConsent consent_of(const client_core::PresenceEvent& accepted) {
  const auto* ticket = field(accepted, "ticket");
  if (ticket == nullptr || !ticket->is_string()) throw Error("accepted event has no ticket");
  const auto* turn = field(accepted, "turn");
  if (turn == nullptr) throw Error("accepted event has no TURN credentials");
  std::optional<nlohmann::json::array_t> permissions;
  if (const auto* granted = field(accepted, "granted_permissions"); granted != nullptr && granted->is_array()) {
    permissions = granted->get_ref<const nlohmann::json::array_t&>();
  }
  return {ticket->get<std::string>(), client_core::turn_credential_from_json(*turn), grants_remote_input(permissions)};
}

asio::awaitable<DesktopConsent> consent_event(client_core::PresenceSocket& presence, const std::string& session_id,
                                              std::chrono::steady_clock::time_point deadline,
                                              client_core::StopSignal& stop, std::chrono::milliseconds pass) {
  // One timer, rearmed each pass, rather than a new one per pass.
  asio::steady_timer pass_end(co_await asio::this_coro::executor);
  for (;;) {
    if (stop.requested()) throw Error("connection cancelled before consent");
    if (std::chrono::steady_clock::now() >= deadline) throw Error("target consent request expired");
    pass_end.expires_after(pass);
    // Index 0 (stop) and 2 (timer) both loop back, so the checks at the top raise the stop or
    // expiry. Expiry is therefore seen at the end of a pass, up to one pass after the deadline.
    auto ready = co_await client_core::priority_select(stop, presence, client_core::TimerSource(pass_end));
    if (ready.index() != 1) continue;
    const auto& event = std::get<1>(ready);
    if (!is_about(event, session_id)) continue;
    // Other event types about this session are ignored and the wait goes on.
    if (event.type == "session.accepted") co_return consent_of(event);
    if (event.type == "session.rejected") throw Error("target rejected the session");
  }
}

}  // namespace

std::chrono::seconds consent_wait_length(const nlohmann::json& session_request_reply) {
  std::uint64_t expires = DEFAULT_EXPIRY_SECONDS;
  if (session_request_reply.is_object()) {
    const auto found = session_request_reply.find("expires_in_seconds");
    // A parsed integer of at least 0 is unsigned; a negative one, a fraction or an exponent is not.
    if (found != session_request_reply.end() && found->is_number_unsigned()) expires = found->get<std::uint64_t>();
  }
  // For example, 600 becomes 300 + 5 = 305, and 0 becomes 1 + 5 = 6.
  return std::chrono::seconds(std::clamp<std::uint64_t>(expires, 1, 300) + 5);
}

bool grants_remote_input(const std::optional<nlohmann::json::array_t>& permissions) {
  return permissions && std::ranges::any_of(*permissions, [](const nlohmann::json& permission) {
           return permission.is_string() && permission.get_ref<const std::string&>() == "remote_input";
         });
}

asio::awaitable<DesktopConsent> wait_for_visible_consent(client_core::PresenceSocket& presence,
                                                         const std::string& session_id,
                                                         std::chrono::steady_clock::time_point deadline,
                                                         client_core::StopSignal& stop,
                                                         std::chrono::milliseconds pass) {
  // The failure is kept outside the handler because co_await is not allowed inside a catch block.
  std::exception_ptr failure;
  try {
    auto consent = co_await consent_event(presence, session_id, deadline, stop, pass);
    co_return consent;
  } catch (...) {
    failure = std::current_exception();
  }
  // The command ends with this failure: the plane learns that the operator left on purpose
  // (rejected, expired, stopped), not that the connection was lost.
  co_await presence.close();
  // If close() itself throws, that error passes up instead of the kept one.
  std::rethrow_exception(failure);
}

}  // namespace lumanor::controller
