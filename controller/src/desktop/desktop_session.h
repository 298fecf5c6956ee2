#pragma once
// One remote session of the desktop program, from the operator's request to its end.
//
// Runs on the network thread, which clears the stop flag, starts it for a StartSession command
// and awaits it; nothing else runs meanwhile. While it runs it takes the window's commands
// without blocking, forwards SendInput and drops the rest, and reads `stop_requested` for the
// operator's "Stop session". It reports through `events`; a normal end sends SessionEnded and
// refreshes. Returns normally when either side stopped the session, throws Error otherwise (the
// network thread reports it); a failed attempt makes no end call and sends no SessionEnded.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "desktop/desktop_messages.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_desktop_session(const client_core::ApiClient& client,
                                                 const client_core::DeviceRecord& record, std::string device_id,
                                                 bool request_input, CommandReceiver& commands, EventSender& events,
                                                 const StopFlag& stop_requested);

}  // namespace lumanor::controller
