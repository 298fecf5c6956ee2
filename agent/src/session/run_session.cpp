#include "session/run_session.h"

#include <iostream>

#include <boost/asio/this_coro.hpp>

#include "consent/peer_text.h"
#include "lumanor/platform/session_tray.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/uuid.h"
#include "session/key_exchange.h"
#include "session/session_end.h"
#include "session/session_join.h"
#include "session/session_loop.h"
#include "session/settle_transport.h"
#include "session/tray_stop.h"

namespace lumanor::agent {
namespace {

protocol::Uuid parse_session_id(std::string_view text) {
  const auto uuid = protocol::parse_uuid(text);
  if (!uuid) throw Error("session id is not a UUID");
  return *uuid;
}

// From the joined socket to a stop of either side: keys, transport, route, streaming. The
// local user's Stop is told to the controller (seq 0 before the keys, then 1 and one more per
// relay frame), and before the data channel closes: a channel that closed first would look to
// the controller like a failure of the channel.
boost::asio::awaitable<void> run_joined(client_core::SessionSocket& socket, const SessionGrant& grant,
                                        const protocol::Uuid& session_id, const client_core::ApiClient& client,
                                        const client_core::DeviceRecord& record, TrayStop& stop) {
  std::optional<protocol::SessionKeys> keys;
  if (!stop.chosen()) keys = co_await exchange_keys(socket, session_id, stop);
  if (!keys) {
    co_await send_stop(socket, 0);  // only the Stop leaves the exchange without keys
    co_return;
  }
  auto transport = co_await settle_transport(socket, grant.turn, grant.negotiation, stop);
  if (!transport) {
    if (stop.chosen()) co_await send_stop(socket, 1);
    co_return;
  }
  co_await report_route(client, record, grant.session_id, *transport);
  SessionState state{std::move(*keys), std::move(*transport), grant.input_allowed, grant.synthetic};
  co_await run_session_loop(socket, state, stop);
  if (stop.chosen()) co_await send_stop(socket, state.message_seq);
  if (auto* webrtc = std::get_if<client_core::WebRtc>(&state.transport)) client_core::close_transport(*webrtc);
}

}  // namespace

boost::asio::awaitable<void> run_session(const SessionGrant& grant, const client_core::ApiClient& client,
                                         const client_core::DeviceRecord& record) {
  // The id comes from the control plane: checked only below, so shown harmless here.
  const auto shown_id = displayable_peer_text(grant.session_id);
  const std::string_view mode = grant.input_allowed ? "SCREEN + INPUT" : "SCREEN ONLY";
  std::cout << "ACTIVE SESSION " << shown_id << ". " << mode << " indicator is ON. Use Stop to end." << std::endl;
  auto tray = platform::show_session_tray(grant.session_id, grant.input_allowed);
  const auto session_id = parse_session_id(grant.session_id);
  TrayStop stop(tray, co_await boost::asio::this_coro::executor);

  auto socket = co_await join_session(client, grant.ticket, stop);
  // The controller is told of the local user's Stop; its own "stop" needs no answer.
  if (socket) co_await run_joined(*socket, grant, session_id, client, record, stop);
  end_stopped(shown_id);
}

}  // namespace lumanor::agent
