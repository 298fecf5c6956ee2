#include "listen/listen_command.h"

#include <iostream>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "consent/terms_gate.h"
#include "listen/offer_session.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/platform/synthetic_input_release.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

// Whatever an earlier agent left pressed (it was killed before it could let go) is let go
// before this one waits. Without a display or its extensions nothing can be held there, and a
// session with input checks them again.
void release_past_synthetic_input() {
  try {
    platform::release_synthetic_input();
  } catch (const Error&) {
  }
}

}  // namespace

boost::asio::awaitable<void> run_listen_command(const CommandContext& context, bool synthetic_capture,
                                                client_core::TerminationSignals& signals) {
  auto record = client_core::load_identity(context.identity_path);
  ensure_terms_accepted(context.identity_path, record, context.dialog);
  const client_core::ApiClient client(context.server);
  co_await client_core::record_legal_acceptance(client, record);
  release_past_synthetic_input();
  std::cout << "lumanor agent is visible and waiting. Every session requires local consent." << std::endl;

  boost::asio::steady_timer pause(co_await boost::asio::this_coro::executor);
  for (;;) {
    co_await client_core::heartbeat(client, record);
    // Sessions that wait longer than this pass are offered again by the next one.
    const auto sessions = co_await client_core::pending_sessions(client, record);
    for (const auto& pending : sessions) {
      co_await offer_session(client, record, context.dialog, pending, synthetic_capture, signals);
      // The session was stopped because the program is asked to end.
      if (signals.taken()) co_return;
    }
    pause.expires_after(LISTEN_PASS_PAUSE);
    co_await pause.async_wait(boost::asio::use_awaitable);
  }
}

}  // namespace lumanor::agent
