#pragma once
// Operations given up when they take too long: a send that stalls (its progress count stands
// still for the limit) and one that gets a fixed time. Abandoning an operation cancels it, so
// it must be one that cancellation leaves in order (a data-channel send waiting for room, a
// session-socket send). Run on the executor the operation belongs to.

#include <chrono>
#include <cstdint>
#include <functional>

#include <boost/asio/awaitable.hpp>

namespace lumanor::client_core::session {

using ProgressCount = std::function<std::uint64_t()>;

// Runs `operation` until it ends (true; its failure passes up) or until `progress` has not
// moved for `limit` (false; the operation is abandoned).
boost::asio::awaitable<bool> unless_stalled(boost::asio::awaitable<void> operation, ProgressCount progress,
                                            std::chrono::milliseconds limit);

// The same with a count that never moves: true when `operation` ended within `limit`.
boost::asio::awaitable<bool> within(boost::asio::awaitable<void> operation, std::chrono::milliseconds limit);

}  // namespace lumanor::client_core::session
