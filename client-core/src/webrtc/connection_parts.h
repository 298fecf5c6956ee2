#pragma once
// The stack's objects inside a WebRtcConnection, for the code that makes and uses one.

#include <memory>

#include "lumanor/client_core/webrtc/webrtc_connection.h"
#include "lumanor/datachannel/peer_connection.h"

namespace lumanor::client_core {

struct WebRtcConnection::Parts {
  // Shared only so that the connection's event handler can hold it weakly.
  std::shared_ptr<datachannel::PeerConnection> peer;
  std::shared_ptr<datachannel::DataChannel> channel;
};

}  // namespace lumanor::client_core
