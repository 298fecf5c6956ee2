#pragma once
// Everything that passes between the desktop window's thread and its network thread: the
// window's commands, the network thread's events, their two channels and the stop.
//
// The threads share nothing else. The window holds the only command sender and the event
// receiver; the network thread holds the command receiver and the only event sender. A message
// belongs to its channel once sent and to the receiver once taken: texts, the address book and
// pixels are moved, never shared.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/channel.h"
#include "lumanor/client_core/plane/records/address_book.h"
#include "lumanor/client_core/sockets/stop_signal.h"
#include "lumanor/protocol/input_event.h"

namespace lumanor::controller {

// A request from the window; the network thread carries them out one at a time, in order.
struct DesktopCommand {
  struct AcceptLegalTerms {};
  struct RegisterDevice {
    std::string name;  // the display name as typed
  };
  struct Refresh {};
  struct ClaimPairing {
    std::string code;  // as typed
  };
  struct CreateGroup {
    std::string name;
    std::optional<std::string> parent_group_id;  // none: a top-level folder
  };
  struct UpdatePlacement {
    std::string device_id;                // the device's public id
    std::optional<std::string> group_id;  // none: no folder
    std::optional<std::string> alias;     // none: no alias
  };
  struct StartSession {
    std::string device_id;  // the target's public id
    bool request_input = false;
  };
  // Forwarded by a running session; discarded when none runs.
  struct SendInput {
    protocol::InputEvent event;
  };

  std::variant<AcceptLegalTerms, RegisterDevice, Refresh, ClaimPairing, CreateGroup, UpdatePlacement, StartSession,
               SendInput>
      message;
};

// A report from the network thread. A Status text that begins with "ACTIVE" or "Waiting" means a
// session is being set up or running; any other Status, SessionEnded and Error mean none is.
struct DesktopEvent {
  // After start-up, after a legal acceptance and after a registration.
  struct IdentityLoaded {
    std::optional<std::string> device_id;  // none: not registered
    bool legal_accepted = false;           // the identity accepted CURRENT_LEGAL_VERSION
  };
  // At the end of every successful refresh.
  struct AddressBookLoaded {
    client_core::AddressBook address_book;
  };
  struct Status {
    std::string text;
  };
  // One opened and decoded remote frame: the numbers of its authenticated header and
  // width × height × 4 bytes of RGBA.
  struct FrameReady {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t monitor_index = 0;
    std::uint16_t monitor_count = 0;
    std::vector<std::uint8_t> rgba;
  };
  // Once per session attempt, as soon as the target has consented: before anything else of the
  // session, so that the window can offer its Stop whatever the target does next.
  struct InputGranted {
    bool granted = false;
  };
  // A session ended normally, stopped by either side.
  struct SessionEnded {};
  // A failed start-up step, action or session: the error's message followed by each cause's,
  // each preceded by ": ".
  struct Error {
    std::string text;
  };

  std::variant<IdentityLoaded, AddressBookLoaded, Status, FrameReady, InputGranted, SessionEnded, Error> message;
};

using CommandSender = ChannelSender<DesktopCommand>;
using CommandReceiver = ChannelReceiver<DesktopCommand>;
using EventSender = ChannelSender<DesktopEvent>;
using EventReceiver = ChannelReceiver<DesktopEvent>;

// The most commands that wait for the network thread. A running session takes them every pass,
// so only a session whose send stalls, or an action that takes long, lets them pile up; the
// window then drops what it cannot queue (controller_app.h).
inline constexpr std::size_t COMMAND_CAPACITY = 1024;
// The most events that wait for the window. A frame or an address book supersedes one of its
// kind that the window has not taken yet: only the newest is worth showing, and each may be
// tens of megabytes. Every other event answers a command, a few at most for each (a session's
// are the most), and the network thread takes its next command only once the window has left
// room for EVENTS_PER_COMMAND of them, so a send never finds the channel full.
inline constexpr std::size_t EVENT_CAPACITY = 64;
inline constexpr std::size_t EVENTS_PER_COMMAND = 16;

std::pair<CommandSender, CommandReceiver> make_command_channel();
std::pair<EventSender, EventReceiver> make_event_channel();

// The operator's "Stop session": raised by the window, cleared by the network thread before
// each session, heeded by the running session at once, whatever it waits for.
using StopFlag = std::shared_ptr<client_core::StopSignal>;

// What a send to a window that is gone fails with inside an action or a session.
inline constexpr std::string_view CLOSED_CHANNEL = "sending on a closed channel";

// Sends `event`; throws Error(CLOSED_CHANNEL) when the window's receiver is gone (or, which the
// wait for room before each command rules out, when the channel is full).
void send_event(EventSender& events, DesktopEvent event);

}  // namespace lumanor::controller
