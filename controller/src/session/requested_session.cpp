#include "session/requested_session.h"

#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/protocol/error.h"

#include <exception>

namespace lumanor::controller {

namespace {

boost::asio::awaitable<void> request_and_run(const client_core::ApiClient& client,
                                             const client_core::DeviceRecord& record, const SessionRequest& request,
                                             client_core::StopSignal& stop, SessionDriver& driver,
                                             client_core::PresenceSocket& presence) {
  const auto requested =
      co_await client_core::create_session(client, record, request.target_device_id, request.request_input);
  const auto deadline =
      std::chrono::steady_clock::now() + consent_wait_length(requested).count() * request.consent_second;
  driver.requested(requested.session_id);

  const auto consent =
      co_await wait_for_visible_consent(presence, requested.session_id, deadline, stop, request.consent_pass);
  const client_core::SessionTicket ticket(requested.session_id, consent.ticket, consent.turn);
  co_await driver.run(ticket, consent);
  try {
    co_await client_core::end_session(client, record, requested.session_id);
  } catch (const Error&) {
    // Both ends have stopped already; a refused or failed end call changes nothing for them.
  }
}

}  // namespace

boost::asio::awaitable<void> SessionDriver::ended() { co_return; }

boost::asio::awaitable<void> run_requested_session(const client_core::ApiClient& client,
                                                   const client_core::DeviceRecord& record,
                                                   const SessionRequest& request, client_core::StopSignal& stop,
                                                   SessionDriver& driver) {
  auto presence = co_await client_core::connect_presence(client, record);
  std::exception_ptr failure;
  try {
    co_await request_and_run(client, record, request, stop, driver, presence);
  } catch (...) {
    failure = std::current_exception();
  }
  // However the request ended (refused, rejected, expired, stopped, the session failed), the plane
  // learns that the operator left on purpose, not that the connection was lost.
  co_await presence.close();
  if (failure) std::rethrow_exception(failure);
  co_await driver.ended();
}

}  // namespace lumanor::controller
