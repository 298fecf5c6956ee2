#include "lumanor/client_core/session/session_transport.h"

#include <exception>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/client_core/webrtc/webrtc_signals.h"
#include "lumanor/protocol/json/json_dom.h"

namespace lumanor::client_core {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

// The negotiation's failure as a value: `||` waits for a branch that succeeds, so a thrown
// failure would only end the race at the deadline.
asio::awaitable<std::variant<WebRtcConnection, Error>> attempt_webrtc(SessionSocket& socket, NegotiationRole role,
                                                                      const TurnCredential& turn,
                                                                      NegotiationOptions options) {
  try {
    co_return co_await negotiate_webrtc(socket, role, turn, std::move(options));
  } catch (const Error& error) {
    co_return error;
  } catch (const std::exception& error) {
    co_return Error(error.what());  // the stack's own wording, classified like ours
  }
}

static_assert(Selectable<WebRtc>, "the session loops wait on the data channel with select");

}  // namespace

std::optional<WebRtc::result_type> WebRtc::poll() {
  auto text = connection_.incoming().poll();
  if (!text) return std::nullopt;
  if (!*text) return std::unexpected(Error("WebRTC data channel closed"));
  auto value = protocol::parse_json_dom(**text);
  if (!value) return std::unexpected(Error("invalid WebRTC data-channel JSON", {value.error().text()}));
  return std::move(*value);
}

asio::awaitable<void> WebRtc::wait() { return connection_.incoming().wait(); }

asio::awaitable<NegotiatedTransport> negotiate_transport(SessionSocket& socket, NegotiationRole role,
                                                         const TurnCredential& turn, std::chrono::milliseconds deadline,
                                                         NegotiationOptions options) {
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  // Losing the race abandons the negotiation, which releases everything it made.
  // Asio flattens the result: the connection, the negotiation's error, or the deadline.
  auto first =
      co_await (attempt_webrtc(socket, role, turn, std::move(options)) || timer.async_wait(asio::use_awaitable));
  if (auto* connection = std::get_if<WebRtcConnection>(&first))
    co_return SessionTransport(WebRtc(std::move(*connection)));
  std::string reason(REASON_TIMED_OUT);
  if (const auto* error = std::get_if<Error>(&first)) {
    // The session ends instead: no fallback, and the peer, which has stopped, is told nothing.
    if (error->message() == PEER_STOPPED_NEGOTIATION) co_return PeerStopped{};
    reason = fallback_reason(*error);
  }
  co_await send_fallback_signal(socket, reason);
  co_return SessionTransport(Relay{std::move(reason)});
}

std::string fallback_reason(const Error& error) {
  const std::string& message = error.message();
  if (message.contains(REASON_PEER_FALLBACK)) return std::string(REASON_PEER_FALLBACK);
  if (message.contains("stopped")) return std::string(REASON_PEER_STOPPED);
  if (message.contains("timed out")) return std::string(REASON_TIMED_OUT);
  return std::string(REASON_FAILED_LOCALLY);
}

asio::awaitable<void> send_fallback_signal(SessionSocket& socket, std::string_view reason) {
  const nlohmann::json signal = fallback_signal(2, reason);
  co_await send_session_message(socket, signal);
}

asio::awaitable<void> send_json(WebRtc& transport, const nlohmann::json& value) {
  std::string text;
  try {
    text = value.dump();
  } catch (const nlohmann::json::exception& error) {
    throw Error(error.what());
  }
  if (text.size() > MAX_DATA_CHANNEL_MESSAGE)
    throw Error("WebRTC data-channel message exceeds the 1 MiB session limit");
  try {
    co_await transport.connection().send_text(std::move(text));
  } catch (const Error& error) {
    throw error.wrapped("WebRTC data-channel send failed");
  }
}

asio::awaitable<nlohmann::json> recv_json(WebRtc& transport) {
  auto received = co_await receive(transport);
  if (!received) throw std::move(received.error());
  co_return std::move(*received);
}

void close_transport(WebRtc& transport) { transport.connection().close(); }

}  // namespace lumanor::client_core
