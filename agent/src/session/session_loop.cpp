#include "session/session_loop.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "frames/capture_frame_message.h"
#include "frames/frame_profile.h"
#include "frames/monitor_list.h"
#include "input/remote_input.h"
#include "input/session_input.h"
#include "lumanor/client_core/sockets/select.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {
namespace {

using Clock = boost::asio::steady_timer::clock_type;

// How long a closed data channel waits for the controller's "stop" that may still be on its way.
constexpr std::chrono::seconds STOP_AFTER_CLOSE_GRACE{1};

bool is_stop(const nlohmann::json& message) { return client_core::message_type(message) == "stop"; }

// The monitors as remote input places the pointer on them, in the frames' order.
std::vector<MonitorRect> monitor_rects() {
  std::vector<MonitorRect> rects;
  for (const auto& monitor : list_monitors()) {
    rects.push_back({monitor.x.get(), monitor.y.get(), monitor.width.get(), monitor.height.get()});
  }
  return rects;
}

// Everything one streaming session holds besides its state: the input it injects and the frame
// timer. Dropping it releases whatever input still holds down.
struct Streaming {
  // A constructor, not aggregate initialisation: for a coroutine's local, g++ 12 builds the
  // aggregate's members elsewhere and copies their bytes in, which leaves the input's sets
  // pointing into the place they were built (the release at the end then loops for ever).
  Streaming(client_core::SessionSocket& socket, SessionState& state, TrayStop& stop,
            const boost::asio::any_io_executor& executor, Clock::time_point start)
      : socket(socket), state(state), stop(stop), frame_timer(executor), last_tick(start), frame_end(start) {}

  client_core::SessionSocket& socket;
  SessionState& state;
  TrayStop& stop;
  SessionInput input;
  boost::asio::steady_timer frame_timer;
  Clock::time_point last_tick;  // when the last frame was due (the loop's start before the first)
  Clock::time_point frame_end;  // when the last frame was handed over

  bool on_webrtc() const { return std::holds_alternative<client_core::WebRtc>(state.transport); }
  const FrameProfile& profile() const { return on_webrtc() ? WEBRTC_FRAME_PROFILE : RELAY_FRAME_PROFILE; }

  void handle_input(const nlohmann::json& message) {
    handle_remote_input(message, state.keys, state.input_allowed, state.selected_monitor, monitor_rects, input);
  }

  // The next tick: the last one plus the current profile's interval, but never before the frame
  // before ended. Armed at every pass, so a switch to the relay takes its cadence at once.
  void arm_frame_timer() { frame_timer.expires_at(std::max(last_tick + profile().interval, frame_end)); }

  // One frame on the current transport. Returns the switch reason when the data channel
  // could not take it.
  boost::asio::awaitable<std::optional<std::string>> send_frame() {
    last_tick = frame_timer.expiry();
    auto frame = capture_frame_message(state.keys.frame, state.message_seq, state.synthetic, state.selected_monitor,
                                       profile());
    std::optional<std::string> switch_reason;
    if (auto* webrtc = std::get_if<client_core::WebRtc>(&state.transport)) {
      try {
        co_await client_core::send_json(*webrtc, frame);
        ++state.message_seq;
      } catch (const Error& error) {
        // send_json reports every refusal of the channel and of the JSON writer as Error; what
        // else can fail here (memory) is no reason to try the relay and ends the session.
        std::cerr << "local_webrtc_send_error=" << one_line(error) << std::endl;
        switch_reason = REASON_LOCAL_CHANNEL_UNAVAILABLE;
      }
    } else {
      co_await client_core::send_session_message(socket, frame);
      ++state.message_seq;
    }
    frame_end = Clock::now();
    co_return switch_reason;
  }

  // The data channel ended. A controller that stops sends "stop" on the socket and then closes
  // the channel, and the close often arrives first: a stop (or the tray's) within the grace
  // period is an orderly end; otherwise the channel's error ends the session.
  boost::asio::awaitable<bool> stopped_with_channel(const Error& channel_error) {
    frame_timer.expires_after(STOP_AFTER_CLOSE_GRACE);
    for (;;) {
      auto ready = co_await client_core::select(socket, client_core::TimerSource(frame_timer), stop);
      if (ready.index() == 0 && !is_stop(std::get<0>(ready))) continue;
      if (ready.index() == 1) throw channel_error;
      co_return true;
    }
  }

  // One wait of the WebRTC mode. True when the session is to stop.
  boost::asio::awaitable<bool> webrtc_pass(client_core::WebRtc& webrtc) {
    std::optional<std::string> switch_reason;
    auto ready = co_await client_core::select(socket, webrtc, client_core::TimerSource(frame_timer), stop);
    switch (ready.index()) {
      case 0: {
        const auto& message = std::get<0>(ready);
        if (is_stop(message)) co_return true;
        // Input travels on the data channel in this mode; the socket carries only control.
        if (client_core::is_fallback_signal(message)) switch_reason = REASON_PEER_REQUESTED_FALLBACK;
        break;
      }
      case 1: {
        auto& received = std::get<1>(ready);
        if (!received) co_return co_await stopped_with_channel(received.error());
        // A "stop" or a fallback signal here is ignored by the input path.
        handle_input(*received);
        break;
      }
      case 2:
        switch_reason = co_await send_frame();
        break;
      default:
        co_return true;
    }
    if (switch_reason) co_await switch_to_relay(socket, state, *switch_reason);
    co_return false;
  }

  // One wait of the relay mode. True when the session is to stop.
  boost::asio::awaitable<bool> relay_pass() {
    auto ready = co_await client_core::select(socket, client_core::TimerSource(frame_timer), stop);
    switch (ready.index()) {
      case 0: {
        const auto& message = std::get<0>(ready);
        if (is_stop(message)) co_return true;
        handle_input(message);
        break;
      }
      case 1:
        co_await send_frame();
        break;
      default:
        co_return true;
    }
    co_return false;
  }
};

}  // namespace

boost::asio::awaitable<void> run_session_loop(client_core::SessionSocket& socket, SessionState& state, TrayStop& stop) {
  const auto start = Clock::now();
  Streaming streaming(socket, state, stop, co_await boost::asio::this_coro::executor, start);
  for (;;) {
    // Text that waited for a spare keycode; the pass's wait ends within a frame interval.
    streaming.input.type_due(Clock::now());
    streaming.arm_frame_timer();
    auto* webrtc = std::get_if<client_core::WebRtc>(&state.transport);
    const bool stopped = webrtc ? co_await streaming.webrtc_pass(*webrtc) : co_await streaming.relay_pass();
    if (stopped) co_return;
  }
}

boost::asio::awaitable<void> switch_to_relay(client_core::SessionSocket& socket, SessionState& state,
                                             std::string reason) {
  client_core::close_transport(std::get<client_core::WebRtc>(state.transport));
  const nlohmann::json signal =
      client_core::signal_message(state.message_seq, "transport.fallback",
                                  {{"reason", reason}, {"transport", client_core::FALLBACK_TRANSPORT}});
  co_await client_core::send_session_message(socket, signal);
  std::cerr << "transport_switched=encrypted_websocket_relay reason=" << reason << std::endl;
  state.transport = client_core::Relay{std::move(reason)};
}

}  // namespace lumanor::agent
