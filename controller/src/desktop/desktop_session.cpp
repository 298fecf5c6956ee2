#include "desktop/desktop_session.h"

#include "lumanor/protocol/error.h"

namespace lumanor::controller {

// The session transport is not part of this build yet, so a session request ends here, before
// anything reaches the control plane.
boost::asio::awaitable<void> run_desktop_session(const client_core::ApiClient&, const client_core::DeviceRecord&,
                                                 std::string, bool, CommandReceiver&, EventSender&, const StopFlag&) {
  throw Error("remote sessions are not available in this build yet");
  co_return;
}

}  // namespace lumanor::controller
