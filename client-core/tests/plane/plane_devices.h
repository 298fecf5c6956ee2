#pragma once
// Registered devices and signed calls on a plain-HTTP LocalPlane, so that socket tests can
// pair two devices and have a session requested and accepted for real. A small synchronous
// stand-in for the control-plane client, enough for the socket tests. Test only.

#include <sys/socket.h>
#include <sys/time.h>

#include <stdexcept>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/device_record.h"
#include "lumanor/protocol/canonical_json.h"
#include "lumanor/protocol/device_key.h"
#include "lumanor/protocol/request_values.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/test_http.h"

namespace lumanor::client_core::testing {

inline nlohmann::json json_reply(unsigned status, const std::string& body, std::string_view what) {
  if (status != 200) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status) + " " + body);
  return nlohmann::json::parse(body);
}

inline DeviceRecord registered_device(const test_support::LocalPlane& plane, const std::string& name) {
  DeviceRecord record;
  const auto key = protocol::generate_signing_key();
  record.secret = key.secret();
  const auto timestamp = static_cast<std::int64_t>(protocol::unix_timestamp());
  nlohmann::json body = {{"display_name", name},     {"legal_version", CURRENT_LEGAL_VERSION},
                         {"nonce", protocol::new_request_nonce()}, {"platform", "linux"},
                         {"public_key", protocol::public_key_base64url(key)}, {"timestamp", timestamp}};
  body["signature"] = protocol::sign_base64url(key, *protocol::registration_signing_payload(timestamp, body["nonce"].get<std::string>(), body));
  const auto reply = test_support::loopback_http(plane.port(), "POST", "/v1/devices/register", body);
  record.device_id = json_reply(reply.status, reply.body, "registration")["device_id"];
  return record;
}

// One signed request; the reply body as JSON. Throws unless the plane answers 200.
inline nlohmann::json signed_call(const test_support::LocalPlane& plane, const DeviceRecord& record,
                                  boost::beast::http::verb method, const std::string& path,
                                  const nlohmann::json& body = nullptr) {
  namespace http = boost::beast::http;
  const auto timestamp = static_cast<std::int64_t>(protocol::unix_timestamp());
  const auto nonce = protocol::new_request_nonce();
  const auto text = protocol::request_signing_payload(http::to_string(method), path, timestamp, nonce, body);
  http::request<http::string_body> request(method, path, 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(plane.port()));
  request.set("x-lm-device-id", *record.device_id);
  request.set("x-lm-timestamp", std::to_string(timestamp));
  request.set("x-lm-nonce", nonce);
  request.set("x-lm-signature", protocol::sign_base64url(device_signing_key(record), *text));
  if (method != http::verb::get) {
    request.set(http::field::content_type, "application/json");
    request.body() = *protocol::canonical_json(body);
  }
  request.prepare_payload();

  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), plane.port()});
  const timeval limit{10, 0};  // a reply that never comes fails the test instead of hanging it
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return json_reply(response.result_int(), response.body(), path);
}

// A controller that has claimed the agent's pairing code.
inline void pair(const test_support::LocalPlane& plane, const DeviceRecord& agent, const DeviceRecord& controller) {
  using boost::beast::http::verb;
  const auto code = signed_call(plane, agent, verb::post, "/v1/pairing-codes")["code"];
  signed_call(plane, controller, verb::post, "/v1/pairings/claim", {{"code", code}});
}

}  // namespace lumanor::client_core::testing
