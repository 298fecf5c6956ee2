#pragma once
// The operator's remote session as a whole, the same for both drivers (the command line and
// the desktop): open the presence socket, request the session, wait for the target user's
// visible consent, run the session, and end it at the control plane when it ended in order.
// What each driver tells its user and how it runs the session is its SessionDriver.
//
// Runs as one task; the presence socket is opened before the request, so that no answer is
// missed, and stays open until the task returns.

#include <chrono>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/client_core/sockets/stop_signal.h"
#include "session/target_consent.h"

namespace lumanor::controller {

struct SessionRequest {
  // A constructor, not aggregate initialisation: a coroutine builds it (see SessionTicket).
  SessionRequest(std::string target_device_id, bool request_input, std::chrono::milliseconds consent_second,
                 std::chrono::milliseconds consent_pass)
      : target_device_id(std::move(target_device_id)),
        request_input(request_input),
        consent_second(consent_second),
        consent_pass(consent_pass) {}

  std::string target_device_id;
  bool request_input;
  // How long one second of the consent wait lasts (consent_wait_length gives 6 to 305 of
  // them): a second in the programs, shorter in tests.
  std::chrono::milliseconds consent_second;
  // The longest pass of the consent wait (target_consent.h).
  std::chrono::milliseconds consent_pass;
};

// What differs between the drivers, called in this order on the session's task.
class SessionDriver {
 public:
  // The control plane took the request; the consent wait begins.
  virtual void requested(const std::string& session_id) = 0;
  // The target's user consented: runs the session to an end in order, or throws what failed it.
  virtual boost::asio::awaitable<void> run(const client_core::SessionTicket& ticket, const TargetConsent& consent) = 0;
  // The session ended in order and its end was told to the control plane.
  virtual boost::asio::awaitable<void> ended();

 protected:
  ~SessionDriver() = default;
};

// `stop` ends the consent wait ("connection cancelled before consent"); the driver's run takes
// it from there. After a session that ended in order the end endpoint is called, and its
// failure ignored. Throws Error: the presence socket's and the request's ("missing session
// id"), the consent wait's, "invalid session id: expected a UUID" and the driver's; after them
// no end call is made and `ended` is not called. The presence socket is closed in order (at most
// its close limit) however the request ends.
boost::asio::awaitable<void> run_requested_session(const client_core::ApiClient& client,
                                                   const client_core::DeviceRecord& record,
                                                   const SessionRequest& request, client_core::StopSignal& stop,
                                                   SessionDriver& driver);

}  // namespace lumanor::controller
