#include "lumanor/client_core/session/session_stream.h"

#include <boost/asio/this_coro.hpp>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/protocol/error.h"
#include "session/stream.h"

namespace lumanor::client_core {
namespace {

protocol::Uuid session_uuid(std::string_view session_id) {
  const auto uuid = protocol::parse_uuid(session_id);
  if (!uuid) throw Error("invalid session id: expected a UUID");
  return *uuid;
}

}  // namespace

SessionTicket::SessionTicket(std::string session_id, std::string ticket, TurnCredential turn)
    : SessionTicket(session_id, session_uuid(session_id), std::move(ticket), std::move(turn)) {}

boost::asio::awaitable<void> SessionRole::before_wait(SessionStream&) { co_return; }
std::optional<SessionClock::time_point> SessionRole::due(const SessionStream&) { return std::nullopt; }
boost::asio::awaitable<void> SessionRole::on_due(SessionStream&) { co_return; }
boost::asio::awaitable<void> SessionRole::wake() { co_await until_abandoned(); }
boost::asio::awaitable<void> SessionRole::on_wake(SessionStream&) { co_return; }
void SessionRole::streaming_ended() {}

void SessionObserver::transport_settled(const SessionTransport&) {}
void SessionObserver::route_found(const ConnectivityReport&) {}
void SessionObserver::route_report_failed(const Error&) {}
void SessionObserver::streaming(const SessionTransport&) {}
void SessionObserver::data_channel_failed(const Error&) {}
void SessionObserver::data_channel_refused(const Error&) {}
void SessionObserver::switched_to_relay(std::string_view) {}

boost::asio::awaitable<SessionEnd> run_session_stream(const ApiClient& client, const DeviceRecord& record,
                                                      const SessionTicket& ticket, StopSignal& stop, SessionRole& role,
                                                      SessionObserver& observer, const SessionStreamOptions& options) {
  session::Stream stream(client, record, ticket, stop, role, observer, options,
                         co_await boost::asio::this_coro::executor);
  co_return co_await stream.run();
}

}  // namespace lumanor::client_core
