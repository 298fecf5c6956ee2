#include "session/requested_session.h"

#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {

boost::asio::awaitable<void> SessionDriver::ended() { co_return; }

boost::asio::awaitable<void> run_requested_session(const client_core::ApiClient& client,
                                                   const client_core::DeviceRecord& record,
                                                   const SessionRequest& request, client_core::StopSignal& stop,
                                                   SessionDriver& driver) {
  auto presence = co_await client_core::connect_presence(client, record);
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
  co_await driver.ended();
}

}  // namespace lumanor::controller
