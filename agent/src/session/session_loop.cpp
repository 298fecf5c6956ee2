#include "session/session_loop.h"

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"

namespace lumanor::agent {

boost::asio::awaitable<void> run_session_loop(client_core::SessionSocket& socket, SessionState& state, TrayStop& stop) {
  (void)state;
  for (;;) {
    auto ready = co_await client_core::select(socket, stop);
    if (ready.index() == 1) co_return;
    if (client_core::message_type(std::get<0>(ready)) == "stop") co_return;
  }
}

}  // namespace lumanor::agent
