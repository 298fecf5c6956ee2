// Test support: negotiation with a peer we did not write, run as a child process that speaks
// JSON lines (aiortc_peer.py, chromium_peer.py): our description goes out as one line
// {"type", "sdp"}, the peer's comes back as one, and its events follow as {"event": ...} lines.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/datachannel/peer_connection.h"
#include "lumanor/test_support/child_process.h"
#include "lumanor/test_support/wait_until.h"

namespace lumanor::datachannel::test_support {

using lumanor::test_support::ChildProcess;

// Starts a peer program with its standard input on a pipe for our lines.
ChildProcess start_peer(const std::vector<std::string>& argv);

// The peer's next line, read without holding up the coroutine's executor; throws when the peer
// printed none within the limit. A peer's first line may wait for a browser or a Python runtime
// to start: slow on a loaded machine, so the limit is a hang's.
boost::asio::awaitable<std::string> next_line(ChildProcess& other,
                                              std::chrono::seconds limit = lumanor::test_support::HANG_LIMIT);

// Runs our side of the offer/answer with `other` in the other role, and returns our channel once
// it is open. Throws when the connection ends first.
boost::asio::awaitable<std::shared_ptr<DataChannel>> negotiate_with(PeerConnection& peer, ChildProcess& other,
                                                                    Role role);

// The peer's next event line, parsed.
boost::asio::awaitable<nlohmann::json> next_peer_event(ChildProcess& other,
                                                       std::chrono::seconds limit = lumanor::test_support::HANG_LIMIT);

}  // namespace lumanor::datachannel::test_support
