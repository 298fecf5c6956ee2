#pragma once
// An accepted session between two throw-away devices on a LocalPlane, for tests of what travels
// over the session socket: both tickets and the plane's TURN credential.

#include <string>

#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/webrtc/webrtc_negotiation.h"
#include "lumanor/test_support/local_plane.h"

namespace lumanor::client_core::testing {

struct PlaneSession {
  std::string id, agent_ticket, controller_ticket;
  TurnCredential turn;
};

inline PlaneSession new_session(const test_support::LocalPlane& plane) {
  const nlohmann::json made = plane.test_post("sessions", nlohmann::json::object());
  return {made["session_id"], made["tickets"]["agent"], made["tickets"]["controller"],
          turn_credential_from_json(made["turn"])};
}

// Host candidates on loopback alone, so that no test packet leaves the machine.
inline NegotiationOptions loopback_options() {
  NegotiationOptions options;
  options.local_addresses = {"127.0.0.1"};
  return options;
}

}  // namespace lumanor::client_core::testing
