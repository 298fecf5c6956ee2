#include "desktop/session_setup.h"


#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lumanor/client_core/session/key_signal.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// The operator's window names the other end "target".
constexpr client_core::PeerKeyTexts TARGET_KEY_TEXTS{.missing = "missing target public key",
                                                     .wrong_size = "target public key must be 32 bytes"};

bool stopped(const std::atomic<bool>& stop_requested) { return stop_requested.load(std::memory_order_relaxed); }

// Returns once the operator has pressed Stop.
asio::awaitable<void> operator_stop(const std::atomic<bool>& stop_requested, std::chrono::milliseconds tick) {
  asio::steady_timer look(co_await asio::this_coro::executor);
  while (!stopped(stop_requested)) {
    look.expires_after(tick);
    co_await look.async_wait(asio::use_awaitable);
  }
}

// Wrapped so that `||` keeps the outcome whole instead of flattening its variants.
struct Negotiated {
  client_core::NegotiatedTransport outcome;
};

asio::awaitable<Negotiated> negotiate(client_core::SessionSocket& socket, const client_core::TurnCredential& turn,
                                      const DesktopSessionSettings& settings) {
  // Awaited apart from the braces: g++ 12 mishandles an await inside an aggregate initialiser.
  auto outcome = co_await client_core::negotiate_transport(socket, client_core::NegotiationRole::Offerer, turn,
                                                           settings.negotiation, settings.negotiation_options);
  co_return Negotiated{std::move(outcome)};
}

}  // namespace

asio::awaitable<std::optional<nlohmann::json>> next_message_unless_stopped(client_core::SessionSocket& socket,
                                                                          const std::atomic<bool>& stop_requested,
                                                                          std::chrono::milliseconds tick) {
  asio::steady_timer pass_end(co_await asio::this_coro::executor);
  while (!stopped(stop_requested)) {
    pass_end.expires_after(tick);
    auto ready = co_await client_core::select(socket, client_core::TimerSource(pass_end));
    if (ready.index() == 0) co_return std::move(std::get<0>(ready));
  }
  co_return std::nullopt;
}

asio::awaitable<std::variant<protocol::SessionKeys, StoppedBy>> exchange_session_keys(
    client_core::SessionSocket& socket, const protocol::Uuid& session_id, const std::atomic<bool>& stop_requested,
    std::chrono::milliseconds tick) {
  for (;;) {
    const auto message = co_await next_message_unless_stopped(socket, stop_requested, tick);
    if (!message) co_return StoppedBy::Operator;
    if (client_core::message_type(*message) == "peer.ready") break;
  }
  auto secret = protocol::new_x25519_secret();
  co_await client_core::send_session_message(socket, client_core::key_signal(secret));
  for (;;) {
    const auto message = co_await next_message_unless_stopped(socket, stop_requested, tick);
    if (!message) co_return StoppedBy::Operator;
    const auto type = client_core::message_type(*message);
    if (type == "stop") co_return StoppedBy::Target;
    if (type != "signal" || client_core::payload_kind(*message) != "key") continue;
    auto keys = protocol::derive_session_keys(std::move(secret), client_core::peer_public_key(*message, TARGET_KEY_TEXTS), session_id);
    if (!keys) throw to_error(keys.error());
    co_return std::move(*keys);
  }
}

asio::awaitable<std::variant<client_core::SessionTransport, StoppedBy>> negotiate_unless_stopped(
    client_core::SessionSocket& socket, const client_core::TurnCredential& turn,
    const std::atomic<bool>& stop_requested, const DesktopSessionSettings& settings) {
  // Losing the race abandons the negotiation, which releases everything it made, as its own
  // deadline does.
  auto first = co_await (negotiate(socket, turn, settings) || operator_stop(stop_requested, settings.tick));
  auto* negotiated = std::get_if<Negotiated>(&first);
  if (negotiated == nullptr) co_return StoppedBy::Operator;
  if (std::holds_alternative<client_core::PeerStopped>(negotiated->outcome)) co_return StoppedBy::Target;
  co_return std::get<client_core::SessionTransport>(std::move(negotiated->outcome));
}

}  // namespace lumanor::controller
