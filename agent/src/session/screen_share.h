#pragma once
// The agent's part in a session (a SessionRole of the session stream): the screen goes out as
// sealed frames at the profile's cadence, and the operator's input comes in, is opened and is
// injected as far as the local user allowed it.
//
// Cadence: the first frame is due at the first pass, so the operator sees the screen as soon
// as streaming starts; after it a frame is due every profile interval (200 ms on WebRTC, 500 ms
// on the relay): the last tick plus the interval, never earlier than the end of the frame
// before, so input that arrives faster than the interval cannot hold the picture back. At most
// one frame is in flight. Capture, sealing and injection run synchronously on the session task's thread.
//
// The local user comes first: the role first lets go of whatever XTEST input still holds (an
// earlier agent that was killed); with input allowed, it watches the user's own pointer and
// keyboard from its start, and when they act, hold something down or have the agent's menu
// open it lets go of everything the operator holds and pauses the operator's input
// (session_input.h). A screen-only session injects nothing and watches nothing.
//
// Owned by the session task for the whole session; its input releases whatever it still holds
// down when the passes end, and at the latest when the role is dropped.

#include <cstdint>
#include <functional>
#include <optional>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "frames/frame_profile.h"
#include "frames/frame_source.h"
#include "input/session_input.h"
#include "lumanor/client_core/session/session_role.h"
#include "lumanor/protocol/session_keys.h"
#include "session/local_user_watch.h"

namespace lumanor::agent {

class ScreenShare final : public client_core::SessionRole {
 public:
  // A constructor, not aggregate initialisation: for a coroutine's local, g++ 12 builds an
  // aggregate's members elsewhere and copies their bytes in, which leaves the input's sets
  // pointing into the place they were built (the release at the end then loops for ever).
  // Throws platform::release_synthetic_input's Error when what XTEST holds cannot be let go,
  // and the local user watch's when input is allowed and the user cannot be watched.
  // `agent_ui_open` tells whether the agent's own menu or a dialog is open.
  ScreenShare(bool input_allowed, bool synthetic, SessionInput::AgentUiOpen agent_ui_open);

  // The seq of the next relay frame, of a mid-session fallback signal and of "stop": 0 before
  // the keys, 1 once they are agreed, one more for every frame sent.
  std::uint64_t message_seq() const { return message_seq_; }

  // Lets go of what the operator holds from any thread, for as long as the process lives
  // (SessionInput::release_elsewhere).
  std::function<void()> release_elsewhere() const { return input_->release_elsewhere(); }

  void keys_agreed(protocol::SessionKeys keys) override;
  // Due at the next frame, or earlier when queued text may be typed (session_input.h): then it
  // types what it can and sends the frame only once that is due.
  std::optional<client_core::SessionClock::time_point> due(const client_core::SessionStream& stream) override;
  boost::asio::awaitable<void> on_due(client_core::SessionStream& stream) override;
  // Opens and injects relay input messages (handle_remote_input); ignores everything else.
  boost::asio::awaitable<void> on_message(client_core::SessionStream& stream, const nlohmann::json& message) override;
  // The local user's own input, while input is allowed.
  boost::asio::awaitable<void> wake() override;
  boost::asio::awaitable<void> on_wake(client_core::SessionStream& stream) override;
  void streaming_ended() override;

 private:
  bool input_allowed_;
  bool synthetic_;
  std::optional<protocol::SessionKeys> keys_;
  std::uint64_t message_seq_ = 0;
  std::uint16_t selected_monitor_ = 0;
  FrameSource frames_;
  std::optional<SessionInput> input_;
  std::optional<LocalUserWatch> local_user_;                        // only while input is allowed
  std::optional<client_core::SessionClock::time_point> last_tick_;  // when the last frame was due
  client_core::SessionClock::time_point next_tick_;
  client_core::SessionClock::time_point frame_end_;  // when the last frame was handed over
};

}  // namespace lumanor::agent
