#pragma once
// One HTTP exchange with the control plane as ApiClient sends and receives it: plain values,
// owned by the caller, safe to move between threads.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumanor::client_core {

struct HttpRequest {
  std::string method;                                        // "GET", "POST", "PUT"
  std::string path;                                          // endpoint path, e.g. "/v1/devices/heartbeat"
  std::vector<std::pair<std::string, std::string>> headers;  // sent in this order
  std::optional<std::string> json_body;                      // sent with the JSON content type when set
};

// The largest reply body the client reads; a longer one fails the request. The largest reply
// is the address book: 10,000 devices and 1,000 folders, with every id at its 128-byte limit
// and every name and alias 256 bytes long, take about 10 MB (bench/reply_decode_bench prints
// it). Memory is bounded by the JSON parser's limit on the count of values, not by this.
inline constexpr std::size_t MAX_REPLY_BODY_BYTES = 16 * 1024 * 1024;

struct HttpReply {
  unsigned status = 0;
  std::string body;  // the whole body, bytes as received
};

// True when every byte is a tab or at least 0x20 and not 0x7F: a value that cannot end a header
// line early or smuggle a second header.
bool is_valid_header_value(std::string_view value);

}  // namespace lumanor::client_core
