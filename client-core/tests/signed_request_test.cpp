#include "lumanor/client_core/plane/signed_request.h"

#include <gtest/gtest.h>

#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/protocol/canonical_json.h"
#include "lumanor/protocol/error.h"
#include "signature_check.h"

namespace lumanor::client_core {
namespace {

DeviceRecord registered(std::string device_id) {
  DeviceRecord record;
  record.secret = protocol::generate_signing_key().secret();
  record.device_id = std::move(device_id);
  return record;
}

std::string public_key_of(const DeviceRecord& record) {
  return protocol::public_key_base64url(device_signing_key(record));
}

std::string failure(const DeviceRecord& record, const nlohmann::json& body = nullptr) {
  try {
    signed_http_request(record, "POST", "/v1/devices/heartbeat", body);
  } catch (const Error& error) {
    return error.message();
  }
  return "signed";
}

TEST(SignedRequest, CarriesTheFourHeadersInOrderAndASignatureOverTheEndpointPath) {
  const auto record = registered("dev-1");
  const auto request = signed_http_request(record, "post", "/v1/devices/heartbeat", nullptr);

  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/devices/heartbeat");
  ASSERT_EQ(request.headers.size(), 4u);
  EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"x-lm-device-id", "dev-1"}));
  EXPECT_EQ(request.headers[1].first, "x-lm-timestamp");
  EXPECT_EQ(request.headers[2].first, "x-lm-nonce");
  EXPECT_EQ(request.headers[2].second.size(), 22u);
  EXPECT_EQ(request.headers[3].first, "x-lm-signature");
  EXPECT_EQ(request.headers[3].second.size(), 86u);
  EXPECT_EQ(request.json_body, "null");

  const auto text = protocol::request_signing_payload(
      "POST", "/v1/devices/heartbeat", std::stoll(request.headers[1].second), request.headers[2].second, nullptr);
  EXPECT_TRUE(testing::signature_verifies(public_key_of(record), request.headers[3].second, text.value()));
}

TEST(SignedRequest, SendsCompactSortedBodiesAndNoBodyForGet) {
  const auto record = registered("dev-1");
  const nlohmann::json body = {{"target_device_id", "t"}, {"requested_permissions", {"screen_view"}}};
  EXPECT_EQ(signed_http_request(record, "POST", "/v1/sessions", body).json_body,
            R"({"requested_permissions":["screen_view"],"target_device_id":"t"})");
  EXPECT_EQ(signed_http_request(record, "GET", "/v1/address-book", nullptr).json_body, std::nullopt);
}

TEST(SignedRequest, TakesAFreshNonceForEveryRequest) {
  const auto record = registered("dev-1");
  EXPECT_NE(signed_http_request(record, "POST", "/v1/devices/heartbeat", nullptr).headers[2].second,
            signed_http_request(record, "POST", "/v1/devices/heartbeat", nullptr).headers[2].second);
}

TEST(SignedRequest, RefusesIdentitiesItCannotSignFor) {
  EXPECT_EQ(failure(DeviceRecord{}), "device is not registered");
  for (const std::string_view id : {std::string_view("dev\r\nx-evil: 1"), std::string_view("dev\n"),
                                    std::string_view("dev\0x", 5), std::string_view("dev\x7f")}) {
    EXPECT_EQ(failure(registered(std::string(id))), "device id is not a valid HTTP header value") << id;
  }
  // A tab and bytes above 0x7F are valid in a header value and go out unchanged.
  EXPECT_EQ(failure(registered("dev\t\xC3\xA9")), "signed");
  EXPECT_EQ(failure(registered("dev-1"), std::string("\xFF")), "JSON value is not canonicalizable");
}

TEST(RegistrationBody, ListsItsKeysInOrderWithASignatureOverTheRestOfTheBody) {
  const auto record = registered("old-id");
  auto body = registration_body(record, "Front desk", "linux");
  EXPECT_EQ(protocol::canonical_json(body).value().substr(0, 40), R"({"display_name":"Front desk","legal_vers)");
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"display_name", "legal_version", "nonce", "platform", "public_key",
                                            "signature", "timestamp"}));
  EXPECT_EQ(body["legal_version"], CURRENT_LEGAL_VERSION);
  EXPECT_EQ(body["platform"], "linux");
  EXPECT_EQ(body["public_key"], public_key_of(record));
  EXPECT_TRUE(body["timestamp"].is_number_integer());

  const std::string signature = body["signature"];
  body.erase("signature");
  const auto text = protocol::registration_signing_payload(body["timestamp"], body["nonce"].get<std::string>(), body);
  EXPECT_TRUE(testing::signature_verifies(public_key_of(record), signature, text.value()));
}

TEST(Permissions, StartFromScreenView) { EXPECT_EQ(default_permissions(), std::vector<std::string>{"screen_view"}); }

}  // namespace
}  // namespace lumanor::client_core
