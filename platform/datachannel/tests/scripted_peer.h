// Test support: negotiation with a peer we did not write, run as a child process that speaks
// JSON lines (aiortc_peer.py, chromium_peer.py): our description goes out as one line
// {"type", "sdp"}, the peer's comes back as one, and its events follow as {"event": ...} lines.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "lumanor/datachannel/peer_connection.h"

namespace lumanor::datachannel::test_support {

// Runs our side of the offer/answer with `other` in the other role, and returns our channel once
// it is open. Throws when the connection ends first.
boost::asio::awaitable<std::shared_ptr<DataChannel>> negotiate_with(PeerConnection& peer, ChildProcess& other, Role role);

// The peer's next event line, parsed.
boost::asio::awaitable<nlohmann::json> next_peer_event(ChildProcess& other, std::chrono::seconds limit = std::chrono::seconds(20));

}  // namespace lumanor::datachannel::test_support
