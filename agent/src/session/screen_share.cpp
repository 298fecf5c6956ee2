#include "session/screen_share.h"

#include <algorithm>
#include <utility>

#include "frames/frame_source.h"
#include "frames/monitor_list.h"
#include "input/remote_input.h"
#include "lumanor/platform/synthetic_input_release.h"

namespace lumanor::agent {
namespace {

using Clock = client_core::SessionClock;

// The monitors as remote input places the pointer on them, in the frames' order.
std::vector<MonitorRect> monitor_rects() {
  std::vector<MonitorRect> rects;
  for (const auto& monitor : list_monitors()) {
    rects.push_back({monitor.x.get(), monitor.y.get(), monitor.width.get(), monitor.height.get()});
  }
  return rects;
}

// The profile follows the transport, so a switch to the relay takes its cadence at once.
const FrameProfile& profile_of(const client_core::SessionStream& stream) {
  return stream.on_data_channel() ? WEBRTC_FRAME_PROFILE : RELAY_FRAME_PROFILE;
}

}  // namespace

ScreenShare::ScreenShare(bool input_allowed, bool synthetic, SessionInput::AgentUiOpen agent_ui_open)
    : input_allowed_(input_allowed), synthetic_(synthetic) {
  platform::release_synthetic_input();
  input_.emplace(std::move(agent_ui_open));
  if (input_allowed_) local_user_.emplace();
}

void ScreenShare::keys_agreed(protocol::SessionKeys keys) {
  keys_.emplace(std::move(keys));
  message_seq_ = 1;
  // The route takes a while to settle, and the first frame follows it at once.
  if (!synthetic_) frames_.prepare_screen(selected_monitor_);
}

std::optional<Clock::time_point> ScreenShare::due(const client_core::SessionStream& stream) {
  // The operator waits for the first picture: it goes out as soon as streaming starts, and the
  // cadence runs from it.
  next_tick_ = last_tick_ ? std::max(*last_tick_ + profile_of(stream).interval, frame_end_) : Clock::now();
  const auto typing = input_->next_typing_due();
  return typing ? std::min(next_tick_, *typing) : next_tick_;
}

boost::asio::awaitable<void> ScreenShare::on_due(client_core::SessionStream& stream) {
  const auto now = Clock::now();
  input_->type_due(now);
  if (now < next_tick_) co_return;
  last_tick_ = next_tick_;
  const auto frame =
      frames_.capture_frame_message(keys_->frame, message_seq_, synthetic_, selected_monitor_, profile_of(stream));
  // A frame that does not go out is dropped, not sent again; its seq is the next frame's.
  if (co_await stream.send(frame)) ++message_seq_;
  frame_end_ = Clock::now();
}

boost::asio::awaitable<void> ScreenShare::on_message(client_core::SessionStream&, const nlohmann::json& message) {
  handle_remote_input(message, *keys_, input_allowed_, selected_monitor_, monitor_rects, *input_);
  co_return;
}

boost::asio::awaitable<void> ScreenShare::wake() {
  if (local_user_) {
    co_await local_user_->readable();
  } else {
    co_await client_core::SessionRole::wake();
  }
}

boost::asio::awaitable<void> ScreenShare::on_wake(client_core::SessionStream&) {
  if (const auto when = local_user_->acted()) input_->local_user_acted(*when, local_user_->holding());
  co_return;
}

void ScreenShare::streaming_ended() { input_.reset(); }

}  // namespace lumanor::agent
