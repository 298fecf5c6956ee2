// The session stream's steps before its passes: the socket, the peer and its key, the
// transport, the route report. Each step gives way to the session's stop.
#include <exception>
#include <utility>
#include <variant>

#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/session/connectivity_report.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "session/stream.h"

namespace lumanor::client_core::session {

namespace asio = boost::asio;

Stream::Stream(const ApiClient& client, const DeviceRecord& record, const SessionTicket& ticket, StopSignal& stop,
               SessionRole& role, SessionObserver& observer, const SessionStreamOptions& options,
               const asio::any_io_executor& executor)
    : client_(client),
      record_(record),
      ticket_(ticket),
      stop_(stop),
      role_(role),
      observer_(observer),
      options_(options),
      executor_(executor),
      clock_(executor) {}

asio::awaitable<SessionEnd> Stream::run() {
  std::exception_ptr failure;
  SessionEnd ended = SessionEnd::StoppedHere;
  try {
    ended = co_await steps();
  } catch (...) {
    failure = std::current_exception();
  }
  // However the session ended, the plane learns that this end left on purpose, not that its
  // connection was lost; a socket that no longer works is only dropped.
  if (socket_) co_await socket_->close();
  if (failure) std::rethrow_exception(failure);
  co_return ended;
}

asio::awaitable<SessionEnd> Stream::steps() {
  co_await join();
  if (!ending_) co_await agree_keys();
  if (!ending_) co_await settle_transport();
  if (!ending_) co_await report_route();
  if (!ending_) co_await stream();
  co_return co_await end();
}

asio::awaitable<void> Stream::join() {
  // Nothing is open yet, so a stop that abandons the connection half-way loses nothing.
  auto joined = co_await unless_stopped(
      connect_session_socket(client_, ticket_.ticket, SESSION_READY_LIMIT, options_.limits.send_stall), stop_);
  if (!joined) {
    ending_ = Ending::Here;
    co_return;
  }
  socket_.emplace(std::move(*joined));
}

asio::awaitable<void> Stream::agree_keys() {
  asio::steady_timer deadline(executor_, options_.limits.key_exchange);
  // What comes before the peer has joined is the plane's or stale: dropped.
  for (;;) {
    const auto message = co_await next_before(deadline, "the peer to join");
    if (!message) co_return;
    if (message_type(*message) == "peer.ready") break;
  }
  auto secret = protocol::new_x25519_secret();
  const auto own_key = key_signal(secret);
  if (!co_await send_on_socket(own_key)) co_return;
  for (;;) {
    const auto message = co_await next_before(deadline, "the peer's session key");
    if (!message) co_return;
    const auto type = message_type(*message);
    if (type == "stop") {
      if (options_.peer_stop_before_keys) throw Error(*options_.peer_stop_before_keys);
      ending_ = Ending::ByPeer;
      co_return;
    }
    if (type != "signal" || payload_kind(*message) != "key") continue;
    auto keys =
        protocol::derive_session_keys(std::move(secret), peer_public_key(*message, options_.key_texts), ticket_.uuid);
    if (!keys) throw to_error(keys.error());
    role_.keys_agreed(std::move(*keys));
    co_return;
  }
}

asio::awaitable<std::optional<nlohmann::json>> Stream::next_before(asio::steady_timer& deadline,
                                                                   std::string_view awaited) {
  auto ready = co_await priority_select(stop_, *socket_, TimerSource(deadline));
  switch (ready.index()) {
    case 0:
      ending_ = Ending::Here;
      co_return std::nullopt;
    case 1:
      co_return std::move(std::get<1>(ready));
    default:
      throw Error("timed out waiting for " + std::string(awaited));
  }
}

asio::awaitable<void> Stream::settle_transport() {
  std::optional<NegotiatedTransport> negotiated;
  try {
    // A stop abandons the negotiation, which releases everything it made.
    negotiated =
        co_await unless_stopped(negotiate_transport(*socket_, options_.negotiation_role, ticket_.turn,
                                                    options_.limits.negotiation, options_.limits.negotiation_options),
                                stop_);
  } catch (const Error&) {
    // Only its fallback signal fails a negotiation: a send like any other.
    if (!peer_stopped_meanwhile()) throw;
    ending_ = Ending::ByPeer;
    co_return;
  }
  if (!negotiated) {
    ending_ = Ending::Here;
    co_return;
  }
  if (std::holds_alternative<PeerStopped>(*negotiated)) {
    ending_ = Ending::ByPeer;
    co_return;
  }
  transport_.emplace(std::get<SessionTransport>(std::move(*negotiated)));
  observer_.transport_settled(*transport_);
}

asio::awaitable<void> Stream::report_route() {
  auto report = connectivity_report(*transport_);
  observer_.route_found(report);
  try {
    const auto reported =
        co_await unless_stopped(report_connectivity(client_, record_, ticket_.session_id, std::move(report)), stop_);
    if (!reported) ending_ = Ending::Here;
  } catch (const Error& error) {
    // The route is the plane's telemetry; the session does not depend on it.
    observer_.route_report_failed(error);
  }
}

}  // namespace lumanor::client_core::session
