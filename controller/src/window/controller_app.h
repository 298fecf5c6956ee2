#pragma once
// The desktop window's whole state and the rules that change it without drawing: the network
// thread's events, the periodic refresh and the commands the window sends. The panels
// (desktop_layout.h) read and change the same value each frame.
//
// Thread: the window's only. Owned by run_desktop's frame loop until the window closes; dropping
// it drops the only command sender, which lets the network thread end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "desktop/desktop_messages.h"
#include "window/held_input.h"
#include "window/remote_input_rules.h"

namespace lumanor::controller {

using WindowClock = std::chrono::steady_clock;

// The texture that holds the remote image: made by the first frame of a session, overwritten
// in place by every later one, dropped when the session ends.
class FrameTexture {
 public:
  virtual ~FrameTexture() = default;
  virtual void update(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) = 0;
  // What the toolkit draws the texture by (an ImTextureID).
  virtual void* id() const = 0;
};
using FrameTextureMaker =
    std::function<std::unique_ptr<FrameTexture>(std::uint32_t, std::uint32_t, std::span<const std::uint8_t>)>;

// The platform word of the window's own texts.
inline constexpr std::string_view DEFAULT_DEVICE_LABEL = "Linux support workstation";
inline constexpr std::string_view REGISTER_HEADING = "Register this Linux device";

// How far a session attempt has come, as the window learns it: waiting for the target's consent
// (no stop is offered yet), then under way from the first news past the consent (the input
// grant, an "ACTIVE" status or a frame) until the session ends, with or without a frame: all
// that time "Stop session" is offered.
enum class SessionStage { none, awaiting_consent, under_way };

struct ControllerApp {
  ControllerApp(CommandSender commands, EventReceiver events, StopFlag stop, FrameTextureMaker make_texture,
                WindowClock::time_point now);

  // Every action of the window; a command the ended network thread cannot take, or one that
  // finds the command channel full, is dropped.
  void send(DesktopCommand command);
  // One input event for the target; whether it went out. When the network thread falls behind
  // and the command channel fills, input is dropped like any command, but for the release of a
  // key or button held on the target: room is kept for those.
  bool send_input(const protocol::InputEvent& event);

  CommandSender command_sender;
  EventReceiver event_receiver;
  StopFlag stop_requested;
  FrameTextureMaker make_texture;

  std::optional<std::string> own_device_id;
  bool legal_accepted = false;
  bool authority_ticked = false;
  std::string device_label{DEFAULT_DEVICE_LABEL};
  client_core::AddressBook address_book;
  std::optional<std::string> selected_device;
  std::optional<std::string> selected_folder;
  std::string pairing_code;
  std::string new_folder_name;
  std::string alias_edit;
  std::optional<std::string> placement_folder;
  bool request_input_ticked = false;
  std::string status = "Loading protected device identity...";
  std::optional<std::string> error_text;
  WindowClock::time_point last_refresh;
  std::unique_ptr<FrameTexture> live_frame;
  std::uint64_t frame_width = 0;
  std::uint64_t frame_height = 0;
  std::uint16_t monitor_index = 0;
  std::uint16_t monitor_count = 1;
  bool session_active = false;
  bool input_granted = false;
  SessionStage session_stage = SessionStage::none;
  // Keys and buttons down on the target, released before a stop and when focus moves away.
  HeldInput held_input;
  // What the session's wheel turns have left of a unit.
  WheelUnits wheel_units;
};

// One event of the network thread applied to the state.
void apply_event(ControllerApp& app, DesktopEvent event, WindowClock::time_point now);
// Every event waiting in the channel, without waiting for more, up to and with the first frame:
// one picture is uploaded for each drawn. Whether events still wait, for the next frame.
bool take_events(ControllerApp& app, WindowClock::time_point now);
// Sends Refresh when a registered, accepted workstation with no session has not refreshed for
// more than 10 seconds.
void periodic_refresh(ControllerApp& app, WindowClock::time_point now);
// "Stop session": releases what is held on the target, then asks the session to stop.
void stop_session(ControllerApp& app);

}  // namespace lumanor::controller
