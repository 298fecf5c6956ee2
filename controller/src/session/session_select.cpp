#include "session/session_select.h"

#include "lumanor/client_core/sockets/select.h"

namespace lumanor::controller {

boost::asio::awaitable<SessionSelected> session_select(client_core::SessionSocket& socket,
                                                      client_core::WebRtc& data_channel,
                                                      boost::asio::steady_timer& tick) {
  // Of the three sources only the socket throws, from its poll, when it has failed; select
  // has then taken nothing from the other two.
  try {
    auto ready = co_await client_core::select(socket, data_channel, client_core::TimerSource(tick));
    switch (ready.index()) {
      case 0:
        co_return SocketMessage{std::move(std::get<0>(ready))};
      case 1:
        co_return DataChannelMessage{std::move(std::get<1>(ready))};
      default:
        co_return TickElapsed{};
    }
  } catch (const Error& error) {
    co_return SocketMessage{std::unexpected(error)};
  }
}

boost::asio::awaitable<std::optional<nlohmann::json>> next_session_message_before(client_core::SessionSocket& socket,
                                                                                boost::asio::steady_timer& tick) {
  auto ready = co_await client_core::select(socket, client_core::TimerSource(tick));
  if (ready.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(ready));
}

}  // namespace lumanor::controller
