#include "listen/offer_session.h"

#include <iostream>

#include "consent/consent.h"
#include "consent/peer_text.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/server_text.h"
#include "lumanor/protocol/error.h"
#include "session/run_session.h"

namespace lumanor::agent {
namespace {

// Session ids come from the control plane: shown on the terminal only once made harmless.
std::string shown_id(std::string_view session_id) { return displayable_peer_text(session_id); }

// Runs the accepted session; its failure is only reported, the listen loop goes on.
boost::asio::awaitable<void> run_accepted(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                          const client_core::PendingSession& pending,
                                          const client_core::SessionAccepted& accepted, bool input_granted,
                                          bool synthetic_capture, client_core::TerminationSignals& signals) {
  std::optional<Error> failure;
  try {
    // The consent covers the session the user was asked about, and no other.
    if (accepted.session_id != pending.session_id) throw Error("accept reply names another session");
    const SessionGrant grant{accepted.session_id, accepted.ticket, accepted.turn,
                             input_granted && accepted.allows_input(), synthetic_capture};
    co_await run_session(grant, client, record, signals);
  } catch (const Error& error) {
    failure = error;
  } catch (const std::exception& error) {
    failure = Error(error.what());
  }
  if (failure) {
    // The chain can quote what the controller sent (a reader's message, a reason).
    std::cerr << "session_error=" << shown_id(pending.session_id)
              << " error=" << client_core::printable_server_text(one_line(*failure)) << std::endl;
  }
  try {
    co_await client_core::end_session(client, record, pending.session_id);
  } catch (const std::exception&) {
    // The control plane ends an abandoned session by itself; nothing here depends on it.
  }
}

}  // namespace

boost::asio::awaitable<void> offer_session(const client_core::ApiClient& client,
                                           const client_core::DeviceRecord& record, YesNoDialog& dialog,
                                           const client_core::PendingSession& pending, bool synthetic_capture,
                                           client_core::TerminationSignals& signals) {
  const ConsentDecision decision =
      ask_consent(dialog, pending.controller_display_name, pending.controller_device_id, pending.requests_input());
  if (!decision.screen) {
    co_await client_core::reject_session(client, record, pending.session_id);
    std::cout << "session_rejected=" << shown_id(pending.session_id) << std::endl;
    co_return;
  }
  const auto accepted = co_await client_core::accept_session(client, record, pending.session_id, decision.input);
  co_await run_accepted(client, record, pending, accepted, decision.input, synthetic_capture, signals);
}

}  // namespace lumanor::agent
