// Every send of the session stream and what bounds it: the session's stop ends a pending send,
// a send that gets nothing out for the stall limit ends the session (the socket watches its own
// writes; the data channel is watched here), and a send that fails after the peer's "stop"
// already came ends the session in order.
#include <exception>

#include "duration_text.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "session/bounded_wait.h"
#include "session/stream.h"

namespace lumanor::client_core::session {
namespace {

namespace asio = boost::asio;

constexpr std::chrono::seconds KEEPALIVE_INTERVAL{3};
// How long this side's "stop" may take to leave: a socket that takes nothing does not hold
// up an end its user asked for.
constexpr std::chrono::seconds STOP_SEND_LIMIT{1};

}  // namespace

asio::awaitable<bool> Stream::send(const nlohmann::json& message) {
  if (ending_) co_return false;
  if (auto* channel = webrtc()) co_return co_await send_on_data_channel(*channel, message);
  co_return co_await send_on_socket(message);
}

asio::awaitable<bool> Stream::send_on_socket(const nlohmann::json& message) {
  std::exception_ptr failure;
  try {
    // A write that had begun when the stop came still goes out whole (session_socket.h).
    if (co_await unless_stopped(send_session_message(*socket_, message), stop_)) co_return true;
    ending_ = Ending::Here;
    co_return false;
  } catch (const Error&) {
    failure = std::current_exception();
  }
  if (!peer_stopped_meanwhile()) std::rethrow_exception(failure);
  ending_ = Ending::ByPeer;
  co_return false;
}

asio::awaitable<bool> Stream::send_on_data_channel(WebRtc& channel, const nlohmann::json& message) {
  std::optional<bool> went;  // empty: the stop came first; false: the send stalled
  std::optional<Error> refused;
  try {
    const ProgressCount taken = [&channel] { return channel.connection().buffered_amount(); };
    went =
        co_await unless_stopped(unless_stalled(send_json(channel, message), taken, options_.limits.send_stall), stop_);
  } catch (const Error& error) {
    refused = error;
  }
  if (!went && !refused) {
    ending_ = Ending::Here;
    co_return false;
  }
  if (went == true) co_return true;
  if (peer_stopped_meanwhile()) {
    ending_ = Ending::ByPeer;
    co_return false;
  }
  if (!refused) {
    throw Error("WebRTC data-channel send stalled: nothing was sent for " + duration_text(options_.limits.send_stall));
  }
  if (options_.refused_send == RefusedDataChannelSend::EndsSession) throw *refused;
  observer_.data_channel_refused(*refused);
  switch_reason_ = REASON_LOCAL_CHANNEL_UNAVAILABLE;
  co_return false;
}

asio::awaitable<void> Stream::send_due_keepalive() {
  if (SessionClock::now() < keepalive_due_) co_return;
  const auto signal = keepalive_signal(keepalive_sequence_);
  if (!co_await send_on_socket(signal)) co_return;
  ++keepalive_sequence_;
  keepalive_due_ = SessionClock::now() + KEEPALIVE_INTERVAL;
}

asio::awaitable<void> Stream::announce_stop() {
  const auto stop = stop_message(options_.stop_sequence());
  std::exception_ptr failure;
  try {
    // Not sent in time: the session has ended here all the same; the plane's end of the
    // session tells the peer.
    co_await within(send_session_message(*socket_, stop), STOP_SEND_LIMIT);
    co_return;
  } catch (const Error&) {
    failure = std::current_exception();
  }
  if (!peer_stopped_meanwhile()) std::rethrow_exception(failure);
}

bool Stream::peer_stopped_meanwhile() {
  for (;;) {
    std::optional<nlohmann::json> waiting;
    try {
      waiting = socket_->poll();
    } catch (const Error&) {
      return false;  // the end of the stream, with no stop before it
    }
    if (!waiting) return false;
    if (message_type(*waiting) == "stop") return true;
  }
}

}  // namespace lumanor::client_core::session
