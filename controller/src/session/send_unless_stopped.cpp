/*
 * Runs a send; when it throws Error, reads the messages already waiting on the session socket and
 * answers PeerStopped if one is a "stop", otherwise rethrows the send's error.
 */
#include "session/send_unless_stopped.h"

#include <exception>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {

boost::asio::awaitable<SendOutcome> send_unless_stopped(client_core::SessionSocket& socket,
                                                        boost::asio::awaitable<void> send) {
  std::exception_ptr failure;
  try {
    co_await std::move(send);
    co_return SendOutcome::Sent;
  } catch (const Error&) {
    failure = std::current_exception();
  }
  for (;;) {
    std::optional<nlohmann::json> received;
    try {
      received = socket.poll();
    } catch (const Error&) {
      break;  // the end of the stream, with no stop before it
    }
    if (!received) break;
    if (client_core::message_type(*received) == "stop") co_return SendOutcome::PeerStopped;
  }
  // An empty socket or a failing poll both leave the send's error, not the poll's, as the one the
  // caller sees.
  std::rethrow_exception(failure);
}

}  // namespace lumanor::controller
