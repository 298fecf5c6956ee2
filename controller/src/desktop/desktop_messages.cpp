#include "desktop/desktop_messages.h"

#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

// Whether an event only replaces what the window shows, so that a newer one makes a waiting
// one worthless.
template <class Kind>
bool both_are(const DesktopEvent& newer, const DesktopEvent& waiting) {
  return std::holds_alternative<Kind>(newer.message) && std::holds_alternative<Kind>(waiting.message);
}

bool supersedes(const DesktopEvent& newer, const DesktopEvent& waiting) {
  return both_are<DesktopEvent::FrameReady>(newer, waiting) ||
         both_are<DesktopEvent::AddressBookLoaded>(newer, waiting);
}

}  // namespace

std::pair<CommandSender, CommandReceiver> make_command_channel() {
  return make_channel<DesktopCommand>(COMMAND_CAPACITY);
}

std::pair<EventSender, EventReceiver> make_event_channel() {
  return make_channel<DesktopEvent>(EVENT_CAPACITY, supersedes);
}

void send_event(EventSender& events, DesktopEvent event) {
  if (!events.send(std::move(event))) throw Error(std::string(CLOSED_CHANNEL));
}

}  // namespace lumanor::controller
