#pragma once
// Authenticated control-plane requests: each one carries the device id, a timestamp, a fresh
// nonce and the Ed25519 signature of the request-signing text over method, endpoint path
// (without the base URL's prefix), timestamp, nonce and the body value.
//
// The coroutines take the client and the record by reference: both must outlive the await.
// Each request is independent; one task sends them one after another.

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/http_exchange.h"

namespace lumanor::client_core {

inline constexpr std::string_view SCREEN_VIEW = "screen_view";    // the screen is shown to the operator
inline constexpr std::string_view REMOTE_INPUT = "remote_input";  // the operator's input is injected

// ["screen_view"]: every permission list a program sends starts from it.
std::vector<std::string> default_permissions();

// The request as it goes out: the four signed headers in order, and for every method but GET
// the compact JSON text of `body` (null included). A GET carries no body but its signature
// still covers `body`. Throws Error "device is not registered" without a device id, and a
// clear error for a device id that is not a valid header value or a body without canonical
// form; the key is dropped before it returns.
HttpRequest signed_http_request(const DeviceRecord& record, std::string_view method, std::string path,
                                const nlohmann::json& body);

// Sends the signed request and returns the reply whatever its status (see control_plane_reply.h).
boost::asio::awaitable<HttpReply> send_signed(const ApiClient& client, const DeviceRecord& record, std::string method,
                                              std::string path, nlohmann::json body);

// Sends the signed request and returns decode_response of its reply.
boost::asio::awaitable<nlohmann::json> signed_request(const ApiClient& client, const DeviceRecord& record,
                                                      std::string method, std::string path, nlohmann::json body);

}  // namespace lumanor::client_core
