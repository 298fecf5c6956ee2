#pragma once
// What a desktop session exchanges with the operator's window, as the parts the session stream
// and the operator's role take: the target's frames go out as FrameReady events, the window's
// SendInput commands come in as input to forward, and the session's progress goes out as
// Status events.
//
// Each part belongs to one session driver on the network thread and is used there only; the
// channels are the driver's and outlive the parts.

#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop_messages.h"
#include "desktop/window_stop.h"
#include "lumanor/client_core/session/session_observer.h"
#include "session/frame_opener.h"
#include "session/frame_sink.h"
#include "session/operator_role.h"

namespace lumanor::controller {

// Opens and decodes each frame and sends it to the window as FrameReady, but for a frame that
// repeats the picture sent last, which is only opened; never asks to stop (the window stops
// through the session's stop). Throws the opening's and the decoder's errors, and
// CLOSED_CHANNEL once the window is gone.
class WindowFrames final : public FrameSink {
 public:
  explicit WindowFrames(EventSender& events) : events_(events) {}
  bool present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) override;

 private:
  EventSender& events_;
  FrameOpener opener_;
};

// The window's pending commands, taken without waiting: SendInput of a monitor switch always,
// of any other event only when the target granted input; every other command (a Refresh, a
// second StartSession) is taken and dropped. A closed channel counts as empty. After the
// operator's "Stop session", what waits is the last input.
class WindowInput final : public PendingInput {
 public:
  WindowInput(CommandReceiver& commands, bool input_granted, const WindowStop& stop)
      : commands_(commands), input_granted_(input_granted), stop_(stop) {}
  std::optional<protocol::InputEvent> next() override;
  bool stop_requested() const override { return stop_.window_requested(); }

 private:
  CommandReceiver& commands_;
  bool input_granted_;
  const WindowStop& stop_;
};

// The session's progress as the window shows it:
//   "Secure channel active; connectivity telemetry was not recorded: {error}"
//   "ACTIVE session {id} — {transport} ({route}) — {grant}"
//   "WebRTC channel unavailable locally: {error}"
//   "ACTIVE session {id} — encrypted WebSocket relay fallback ({reason})"
// The two about failures ignore a window that is gone; the others throw CLOSED_CHANNEL.
class WindowStatus final : public client_core::SessionObserver {
 public:
  WindowStatus(EventSender& events, std::string session_id, bool input_granted)
      : events_(events), session_id_(std::move(session_id)), input_granted_(input_granted) {}

  void route_found(const client_core::ConnectivityReport& report) override { route_ = report.route; }
  void route_report_failed(const Error& error) override;
  void streaming(const client_core::SessionTransport& transport) override;
  void data_channel_failed(const Error& error) override;
  void switched_to_relay(std::string_view reason) override;

 private:
  EventSender& events_;
  std::string session_id_;
  bool input_granted_;
  std::string route_;
};

}  // namespace lumanor::controller
