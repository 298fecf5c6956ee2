// A tiny synchronous plain-HTTP client for the local plane's test API (/_test/).
//
// Loopback only: it takes a port on 127.0.0.1, never a host. Every call has a
// 10 s limit (connect, send and reply together). Safe to use from any thread;
// each call makes its own connection.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace lumanor::test_support {

struct HttpReply {
  unsigned status = 0;
  std::string body;
};

// Sends one request to 127.0.0.1:port; a JSON body goes out with the JSON content type.
// Throws std::runtime_error on connection failure or time-out (never for a status code).
HttpReply loopback_http(std::uint16_t port, std::string_view method, std::string_view target,
                        const std::optional<nlohmann::json>& body = std::nullopt);

}  // namespace lumanor::test_support
