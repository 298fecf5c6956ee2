// The texts a caller sees when the control plane answers badly, with the plane's fault
// injection standing in for a broken server.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "lumanor/client_core/plane/endpoints/address_book_endpoints.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/device_registration.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/client_core/plane/plane_identifier.h"
#include "plane_client.h"

namespace lumanor::client_core {
namespace {

using test_support::LocalPlane;
using namespace testing;

using Operation = boost::asio::awaitable<void> (*)(const ApiClient&, const DeviceRecord&);

boost::asio::awaitable<void> call_heartbeat(const ApiClient& client, const DeviceRecord& record) {
  co_await heartbeat(client, record);
}
boost::asio::awaitable<void> call_register(const ApiClient& client, const DeviceRecord& record) {
  co_await register_device(client, record, "Front desk", "linux");
}
boost::asio::awaitable<void> call_pair_code(const ApiClient& client, const DeviceRecord& record) {
  co_await request_pairing_code(client, record);
}
boost::asio::awaitable<void> call_claim(const ApiClient& client, const DeviceRecord& record) {
  co_await claim_pairing_code(client, record, "123456");
}
boost::asio::awaitable<void> call_pending(const ApiClient& client, const DeviceRecord& record) {
  co_await pending_sessions(client, record);
}
boost::asio::awaitable<void> call_accept(const ApiClient& client, const DeviceRecord& record) {
  co_await accept_session(client, record, "s", false);
}
boost::asio::awaitable<void> call_address_book(const ApiClient& client, const DeviceRecord& record) {
  co_await fetch_address_book(client, record);
}
boost::asio::awaitable<void> call_create_group(const ApiClient& client, const DeviceRecord& record) {
  co_await create_group(client, record, "Clinic", std::nullopt);
}

std::string contents_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class ReplyFaults : public testing::SharedPlaneTest {
 protected:
  // The plane is shared: no test sees a fault that another one left behind.
  void SetUp() override { plane_->test_post("faults/clear", nlohmann::json::object()); }

  std::string failure_with(const nlohmann::json& fault, Operation operation) {
    const auto record = registered_device(client_, "Front desk");
    plane_->test_post("faults/http", fault);
    auto failure = awaited_failure(operation(client_, record));
    plane_->test_post("faults/clear", nlohmann::json::object());
    return failure;
  }

  ApiClient client_{plane_->base_url()};
};

nlohmann::json fault(std::string endpoint, int status, std::string body) {
  return {
      {"endpoint", std::move(endpoint)}, {"status", status}, {"body", std::move(body)}, {"content_type", "text/plain"}};
}

TEST_F(ReplyFaults, ReportStatusAndJsonFailuresInTheirFixedWords) {
  const std::string accept_twice =
      R"({"session_id":"s","state":"accepted","ticket":"a","ticket":"b","turn":{"username":"u","credential":"c","realm":"r","urls":[],"expires_at":"e"},"expires_in_seconds":1})";
  struct Case {
    nlohmann::json fault;
    Operation operation;
    std::string_view text;
  };
  const Case cases[] = {
      {fault("heartbeat", 500, "abc"), call_heartbeat, "control plane returned 500 Internal Server Error: abc"},
      {fault("heartbeat", 404, ""), call_heartbeat, "control plane returned 404 Not Found: "},
      {fault("heartbeat", 599, "late"), call_heartbeat, "control plane returned 599 <unknown status code>: late"},
      {fault("heartbeat", 204, ""), call_heartbeat,
       "invalid control-plane JSON response: EOF while parsing a value at line 1 column 0"},
      {fault("heartbeat", 200, "{\"ok\":true} x"), call_heartbeat,
       "invalid control-plane JSON response: trailing characters at line 1 column 13"},
      {fault("register_device", 200, R"({"device_id":42,"x":"y"})"), call_register,
       "registration response has no device_id"},
      {fault("register_device", 200, "[]"), call_register, "registration response has no device_id"},
      {fault("pending_sessions", 200, "{}"), call_pending,
       "invalid pending sessions response: invalid type: null, expected a sequence"},
      {fault("pending_sessions", 404, "gone"), call_pending, "control plane returned 404 Not Found: gone"},
      {fault("accept_session", 200, accept_twice), call_accept,
       "invalid control-plane JSON response: duplicate field `ticket` at line 1 column 58"},
      {fault("accept_session", 200, R"({"session_id":"s"})"), call_accept,
       "invalid control-plane JSON response: missing field `state` at line 1 column 18"},
      {fault("fetch_address_book", 200, R"({"groups":[],"devices":[]})"), call_address_book,
       "invalid control-plane JSON response: missing field `generated_at` at line 1 column 26"},
      {fault("create_group", 200, R"({"id":"g","name":"n","position":2147483648})"), call_create_group,
       "invalid control-plane JSON response: invalid value: integer `2147483648`, expected i32 at line 1 column 42"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_with(c.fault, c.operation), c.text) << c.fault;
}

TEST_F(ReplyFaults, ReadsARegistrationReplyWithFurtherMembers) {
  const auto record = new_identity();
  plane_->test_post("faults/http", fault("register_device", 201, R"({"device_id":"dev-9","legal_version":"x"})"));
  EXPECT_EQ(run_awaitable(register_device(client_, record, "Front desk", "linux")), "dev-9");
}

// Identifiers are stored, sent back in headers and printed as whole lines: one that could end a
// line, move the cursor or fill the disk is refused before anything uses it.
TEST_F(ReplyFaults, RefusesIdentifiersThatCannotBeStoredOrPrintedSafely) {
  const std::string bad_ids[] = {"",
                                 "dev\nkey=forged",
                                 "dev\x1B]0;title\x07",
                                 "dev\r",
                                 std::string(129, 'd'),
                                 "dev\xC2\x9B"
                                 "2J",
                                 std::string("dev\0", 4)};
  for (const auto& id : bad_ids) {
    EXPECT_EQ(failure_with(fault("register_device", 200, nlohmann::json{{"device_id", id}}.dump()), call_register),
              INVALID_DEVICE_ID)
        << nlohmann::json(id);
  }
  EXPECT_EQ(failure_with(fault("claim_pairing_code", 200, R"({"target_device_id":"t\nx=y"})"), call_claim),
            INVALID_DEVICE_ID);
  EXPECT_EQ(failure_with(fault("request_pairing_code", 200, R"({"code":"12\u001b[2J","expires_in_seconds":60})"),
                         call_pair_code),
            INVALID_PAIRING_CODE);

  const auto record = new_identity();
  const std::string longest(128, 'd');
  plane_->test_post("faults/http", fault("register_device", 200, nlohmann::json{{"device_id", longest}}.dump()));
  EXPECT_EQ(run_awaitable(register_device(client_, record, "Front desk", "linux")), longest);
  plane_->test_post("faults/clear", nlohmann::json::object());
}

TEST_F(ReplyFaults, RefusedRegistrationLeavesTheIdentityFileAsItWas) {
  char pattern[] = "/tmp/lumanor-register-XXXXXX";
  const std::filesystem::path folder = ::mkdtemp(pattern);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  const auto path = folder / "device.identity";
  auto record = load_or_create_identity(path);
  const auto before = contents_of(path);
  plane_->test_post("faults/http", fault("register_device", 200, R"({"device_id":"a\nb"})"));
  EXPECT_EQ(awaited_failure(register_and_save(client_, path, record, "Front desk")), INVALID_DEVICE_ID);
  plane_->test_post("faults/clear", nlohmann::json::object());
  EXPECT_EQ(contents_of(path), before);
  std::filesystem::remove_all(folder);
}

TEST_F(ReplyFaults, GivesUpOnAReplySlowerThanFifteenSeconds) {
  const auto record = registered_device(client_, "Front desk");
  plane_->test_post("faults/http", {{"endpoint", "heartbeat"}, {"delay_ms", 16000}, {"times", 1}});
  EXPECT_EQ(awaited_failure(heartbeat(client_, record)),
            "error sending request for url (" + plane_->base_url() + "/v1/devices/heartbeat): operation timed out");
}

TEST_F(ReplyFaults, NamesTheUrlWhenNothingAnswers) {
  const auto record = registered_device(client_, "Front desk");
  const ApiClient nowhere("http://127.0.0.1:1");
  EXPECT_EQ(
      awaited_failure(heartbeat(nowhere, record)),
      "error sending request for url (http://127.0.0.1:1/v1/devices/heartbeat): connecting to 127.0.0.1:1 failed: "
      "Connection refused");
}

}  // namespace
}  // namespace lumanor::client_core
