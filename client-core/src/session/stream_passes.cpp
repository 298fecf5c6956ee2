// The session stream's passes, from the first after the route report to a stop: one wait on
// every source at once, the switch to the relay, and the orderly end.
#include <algorithm>
#include <utility>

#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "session/stream.h"

namespace lumanor::client_core::session {

namespace asio = boost::asio;

namespace {

// The data channel as a source while it carries the session, and a source that never has
// anything once the session is on the relay: one wait serves both.
class DataChannelWhileUsed {
 public:
  using result_type = WebRtc::result_type;
  explicit DataChannelWhileUsed(WebRtc* channel) : channel_(channel) {}

  std::optional<result_type> poll() {
    if (channel_ == nullptr) return std::nullopt;
    return channel_->poll();
  }
  asio::awaitable<void> wait() {
    if (channel_ != nullptr) {
      co_await channel_->wait();
      co_return;
    }
    co_await until_abandoned();
  }

 private:
  WebRtc* channel_;
};

// The role's own source (SessionRole::wake), ready once its wake returned during this wait.
class RoleWake {
 public:
  struct Woken {};
  using result_type = Woken;
  explicit RoleWake(SessionRole& role) : role_(role) {}

  std::optional<Woken> poll() {
    if (!std::exchange(woken_, false)) return std::nullopt;
    return Woken{};
  }
  asio::awaitable<void> wait() {
    co_await role_.wake();
    woken_ = true;
  }

 private:
  SessionRole& role_;
  bool woken_ = false;
};

}  // namespace

WebRtc* Stream::webrtc() { return transport_ ? std::get_if<WebRtc>(&*transport_) : nullptr; }

bool Stream::on_data_channel() const { return transport_ && std::holds_alternative<WebRtc>(*transport_); }

asio::awaitable<void> Stream::stream() {
  observer_.streaming(*transport_);
  keepalive_due_ = SessionClock::now();
  while (!ending_) co_await pass();
}

asio::awaitable<void> Stream::pass() {
  if (stop_.requested()) {
    ending_ = Ending::Here;
    co_return;
  }
  if (options_.keepalives) co_await send_due_keepalive();
  if (!ending_) co_await role_.before_wait(*this);
  if (ending_) co_return;
  arm_clock();
  // The stop goes first: however busy the peer keeps the other sources, it is taken at once.
  DataChannelWhileUsed channel(webrtc());
  RoleWake role_source(role_);
  auto ready = co_await priority_select(stop_, *socket_, channel, TimerSource(clock_), role_source);
  switch (ready.index()) {
    case 0:
      ending_ = Ending::Here;
      break;
    case 1:
      co_await on_socket_message(std::get<1>(ready));
      break;
    case 2:
      co_await on_data_channel_message(std::move(std::get<2>(ready)));
      break;
    case 3:
      co_await on_clock();
      break;
    default:
      co_await role_.on_wake(*this);
  }
  if (!ending_ && switch_reason_) co_await switch_to_relay(*std::exchange(switch_reason_, std::nullopt));
}

void Stream::arm_clock() {
  due_ = role_.due(*this);
  auto wake = SessionClock::time_point::max();
  if (options_.tick) wake = SessionClock::now() + *options_.tick;
  if (due_) wake = std::min(wake, *due_);
  clock_.expires_at(wake);
}

asio::awaitable<void> Stream::on_socket_message(const nlohmann::json& message) {
  if (message_type(message) == "stop") {
    ending_ = Ending::ByPeer;
    co_return;
  }
  if (on_data_channel()) {
    // The socket carries only control while the data channel carries the session.
    if (is_fallback_signal(message)) {
      switch_reason_ = REASON_PEER_REQUESTED_FALLBACK;
      co_return;
    }
    if (options_.socket_payloads == SocketPayloadsBesideDataChannel::Dropped) co_return;
  }
  co_await role_.on_message(*this, message);
}

asio::awaitable<void> Stream::on_data_channel_message(WebRtc::result_type received) {
  if (!received) {
    co_await data_channel_failed(std::move(received.error()));
    co_return;
  }
  if (message_type(*received) == "stop") {
    if (options_.data_channel_stop == DataChannelStop::EndsSession) ending_ = Ending::ByPeer;
    co_return;
  }
  co_await role_.on_message(*this, *received);
}

asio::awaitable<void> Stream::on_clock() {
  if (due_ && SessionClock::now() >= *due_) co_await role_.on_due(*this);
}

asio::awaitable<void> Stream::data_channel_failed(Error error) {
  const auto stopped = co_await stop_after_close();
  if (stopped) {
    ending_ = *stopped;
    co_return;
  }
  if (options_.failed_data_channel == FailedDataChannel::EndsSession) throw error;
  observer_.data_channel_failed(error);
  switch_reason_ = REASON_LOCAL_CHANNEL_UNAVAILABLE;
}

asio::awaitable<std::optional<Stream::Ending>> Stream::stop_after_close() {
  asio::steady_timer grace(executor_, options_.limits.stop_after_close);
  for (;;) {
    auto ready = co_await priority_select(stop_, *socket_, TimerSource(grace));
    if (ready.index() == 0) co_return Ending::Here;
    if (ready.index() == 2) co_return std::nullopt;
    const auto& message = std::get<1>(ready);
    if (message_type(message) == "stop") co_return Ending::ByPeer;
    // A peer that leaves its channel for the relay says so instead: no stop is coming.
    if (is_fallback_signal(message)) co_return std::nullopt;
  }
}

// There is no way back to the data channel within a session.
asio::awaitable<void> Stream::switch_to_relay(std::string reason) {
  if (auto* channel = webrtc()) close_transport(*channel);
  transport_ = Relay{reason};
  const auto signal = fallback_signal(options_.fallback_sequence(), reason);
  if (!co_await send_on_socket(signal)) co_return;
  observer_.switched_to_relay(reason);
}

asio::awaitable<SessionEnd> Stream::end() {
  role_.streaming_ended();
  // The peer is told before the data channel closes: a channel that closed first would look to
  // it like a failed channel.
  if (*ending_ == Ending::Here && socket_) co_await announce_stop();
  if (auto* channel = webrtc()) close_transport(*channel);
  co_return *ending_ == Ending::Here ? SessionEnd::StoppedHere : SessionEnd::StoppedByPeer;
}

}  // namespace lumanor::client_core::session
