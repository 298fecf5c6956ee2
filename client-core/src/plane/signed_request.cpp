#include "lumanor/client_core/plane/signed_request.h"

#include "lumanor/client_core/plane/control_plane_reply.h"
#include "lumanor/protocol/canonical_json.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/request_values.h"

namespace lumanor::client_core {
namespace {

std::string upper_case(std::string_view method) {
  std::string upper(method);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

std::vector<std::string> default_permissions() { return {std::string(SCREEN_VIEW)}; }

HttpRequest signed_http_request(const DeviceRecord& record, std::string_view method, std::string path,
                                const nlohmann::json& body) {
  if (!record.device_id) throw Error("device is not registered");
  // The id came from the server; a line break in it would let the server's text add headers.
  if (!is_valid_header_value(*record.device_id)) throw Error("device id is not a valid HTTP header value");

  HttpRequest request{upper_case(method), std::move(path), {}, std::nullopt};
  const auto timestamp = static_cast<std::int64_t>(protocol::unix_timestamp());
  const auto nonce = protocol::new_request_nonce();
  const auto text = protocol::request_signing_payload(request.method, request.path, timestamp, nonce, body);
  if (!text) throw to_error(text.error());
  const auto signature = protocol::sign_base64url(device_signing_key(record), *text);

  request.headers = {{"x-lm-device-id", *record.device_id},
                     {"x-lm-timestamp", std::to_string(timestamp)},
                     {"x-lm-nonce", nonce},
                     {"x-lm-signature", signature}};
  if (request.method != "GET") request.json_body = protocol::canonical_json(body).value();
  return request;
}

boost::asio::awaitable<HttpReply> send_signed(const ApiClient& client, const DeviceRecord& record, std::string method,
                                              std::string path, nlohmann::json body) {
  co_return co_await client.send(signed_http_request(record, method, std::move(path), body));
}

boost::asio::awaitable<nlohmann::json> signed_request(const ApiClient& client, const DeviceRecord& record,
                                                      std::string method, std::string path, nlohmann::json body) {
  co_return decode_response(co_await send_signed(client, record, std::move(method), std::move(path), std::move(body)));
}

}  // namespace lumanor::client_core
