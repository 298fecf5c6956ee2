#pragma once
// A host-name look-up bounded by a deadline, for the clients that dial the control plane.
//
// getaddrinfo cannot be interrupted, so the look-up runs detached and the wait for it ends at
// the deadline whether or not the look-up has; a late answer finds only its own shared state.
// Runs on the caller's executor.

#include <chrono>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace lumanor::client_core::net {

// The addresses of host and port, or the look-up's error: boost::beast::error::timeout when
// the deadline passed first.
boost::asio::awaitable<std::pair<boost::system::error_code, boost::asio::ip::tcp::resolver::results_type>>
resolve_before(std::string host, std::string port, std::chrono::steady_clock::time_point deadline);

}  // namespace lumanor::client_core::net
