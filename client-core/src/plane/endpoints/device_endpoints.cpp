/*
 * Covers device registration, heartbeat, legal acceptance and the pairing-code calls. Registration
 * alone is sent through the plain client rather than the signed-request helpers. Its body carries
 * the device's public key, a timestamp and a nonce, is signed with the device key, and is sent as
 * canonical JSON. The other calls use signed_request. The two pairing calls also check a text
 * identifier in the reply before returning it.
 */
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"

#include "lumanor/client_core/plane/control_plane_reply.h"
#include "lumanor/client_core/plane/plane_identifier.h"
#include "lumanor/client_core/plane/signed_request.h"
#include "lumanor/protocol/canonical_json.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/request_values.h"

namespace lumanor::client_core {

nlohmann::json registration_body(const DeviceRecord& record, const std::string& display_name,
                                 const std::string& platform) {
  const auto key = device_signing_key(record);
  const auto timestamp = static_cast<std::int64_t>(protocol::unix_timestamp());
  const auto nonce = protocol::new_request_nonce();
  nlohmann::json body = {{"public_key", protocol::public_key_base64url(key)},
                         {"display_name", display_name},
                         {"platform", platform},
                         {"legal_version", CURRENT_LEGAL_VERSION},
                         {"timestamp", timestamp},
                         {"nonce", nonce}};
  // The payload to sign is built from the body before "signature" is added, so the signature
  // covers every other member. A failure to build the payload is rethrown as an Error.
  const auto text = protocol::registration_signing_payload(timestamp, nonce, body);
  if (!text) throw to_error(text.error());
  body["signature"] = protocol::sign_base64url(key, *text);
  return body;
}

boost::asio::awaitable<std::string> register_device(const ApiClient& client, const DeviceRecord& record,
                                                    std::string display_name, std::string platform) {
  const auto body = registration_body(record, display_name, platform);
  HttpRequest request{"POST", "/v1/devices/register", {}, protocol::canonical_json(body).value()};
  const auto reply = decode_response(co_await client.send(std::move(request)));
  // A reply that is not an object, or whose device_id is missing or not a string, ends in the same
  // error. A string id must also pass the plane identifier check before it is returned.
  const auto device_id = reply.is_object() ? reply.find("device_id") : reply.end();
  if (device_id == reply.end() || !device_id->is_string()) throw Error("registration response has no device_id");
  auto text = device_id->get<std::string>();
  check_plane_identifier(text, INVALID_DEVICE_ID);
  co_return text;
}

boost::asio::awaitable<nlohmann::json> heartbeat(const ApiClient& client, const DeviceRecord& record) {
  co_return co_await signed_request(client, record, "POST", "/v1/devices/heartbeat", nullptr);
}

boost::asio::awaitable<nlohmann::json> record_legal_acceptance(const ApiClient& client, const DeviceRecord& record) {
  // Bodies are built before the co_await (client-core/README.md, "g++ 12 and coroutines").
  nlohmann::json body = {{"legal_version", CURRENT_LEGAL_VERSION}};
  co_return co_await signed_request(client, record, "POST", "/v1/devices/legal-acceptance", std::move(body));
}

namespace {

// A text member that a caller prints as a line of its own must be a valid identifier; other
// kinds are left to the caller, which reports or prints them as JSON.
void check_text_member(const nlohmann::json& reply, std::string_view member, std::string_view failure) {
  // Non-object replies and a missing or non-string member pass unchecked; for example, {"code":
  // 123} is returned as it is.
  if (!reply.is_object()) return;
  const auto found = reply.find(member);
  if (found != reply.end() && found->is_string()) check_plane_identifier(found->get_ref<const std::string&>(), failure);
}

}  // namespace

boost::asio::awaitable<nlohmann::json> request_pairing_code(const ApiClient& client, const DeviceRecord& record) {
  auto reply = co_await signed_request(client, record, "POST", "/v1/pairing-codes", nullptr);
  check_text_member(reply, "code", INVALID_PAIRING_CODE);
  co_return reply;
}

boost::asio::awaitable<nlohmann::json> claim_pairing_code(const ApiClient& client, const DeviceRecord& record,
                                                          std::string code) {
  nlohmann::json body = {{"code", std::move(code)}};
  auto reply = co_await signed_request(client, record, "POST", "/v1/pairings/claim", std::move(body));
  // After a claim, a string target_device_id must pass the device-id check before the reply is
  // returned.
  check_text_member(reply, "target_device_id", INVALID_DEVICE_ID);
  co_return reply;
}

}  // namespace lumanor::client_core
