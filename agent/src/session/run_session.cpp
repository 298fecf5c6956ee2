#include "session/run_session.h"

#include <iostream>

#include <boost/asio/this_coro.hpp>

#include "lumanor/platform/session_tray.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/uuid.h"
#include "session/key_exchange.h"
#include "session/session_end.h"
#include "session/session_join.h"
#include "session/session_loop.h"
#include "session/tray_stop.h"

namespace lumanor::agent {
namespace {

protocol::Uuid parse_session_id(std::string_view text) {
  const auto uuid = protocol::parse_uuid(text);
  if (!uuid) throw Error("session id is not a UUID");
  return *uuid;
}

}  // namespace

boost::asio::awaitable<void> run_session(const SessionGrant& grant, const client_core::ApiClient& client,
                                         const client_core::DeviceRecord& record) {
  std::cout << "ACTIVE SESSION " << grant.session_id << ". " << (grant.input_allowed ? "SCREEN + INPUT" : "SCREEN ONLY")
            << " indicator is ON. Use Stop to end." << std::endl;
  auto tray = platform::show_session_tray(grant.session_id, grant.input_allowed);
  const auto session_id = parse_session_id(grant.session_id);
  TrayStop stop(tray, co_await boost::asio::this_coro::executor);

  auto socket = co_await join_session(client, grant.ticket, stop);
  if (!socket) co_return end_stopped(grant.session_id);
  if (stop.chosen()) co_return co_await stop_session(*socket, 0, grant.session_id);

  auto keys = co_await exchange_keys(*socket, session_id, stop);
  if (!keys) co_return co_await stop_session(*socket, 0, grant.session_id);

  SessionState state{std::move(*keys), grant.input_allowed, grant.synthetic};
  co_await run_session_loop(*socket, state, stop);
  if (stop.chosen()) co_return co_await stop_session(*socket, state.message_seq, grant.session_id);
  end_stopped(grant.session_id);
  (void)record;
}

}  // namespace lumanor::agent
