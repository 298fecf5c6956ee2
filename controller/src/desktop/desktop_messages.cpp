#include "desktop/desktop_messages.h"

#include "lumanor/protocol/error.h"

namespace lumanor::controller {

void send_event(EventSender& events, DesktopEvent event) {
  if (!events.send(std::move(event))) throw Error(std::string(CLOSED_CHANNEL));
}

}  // namespace lumanor::controller
