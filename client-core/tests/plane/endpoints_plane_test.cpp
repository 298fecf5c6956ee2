// Every control-plane operation against the real local plane, checked by what the plane
// received and what it did.

#include <gtest/gtest.h>

#include "lumanor/client_core/plane/endpoints/address_book_endpoints.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "plane_client.h"

namespace lumanor::client_core {
namespace {

using test_support::LocalPlane;
using namespace testing;

class ControlPlaneEndpoints : public testing::SharedPlaneTest {
 protected:
  // An agent and an operator device, paired through the two pairing calls.
  void pair() {
    agent_ = registered_device(client_, "Front desk");
    operator_ = registered_device(client_, "Operator");
    const auto code = run_awaitable(request_pairing_code(client_, agent_));
    const auto claimed = run_awaitable(claim_pairing_code(client_, operator_, code["code"]));
    ASSERT_EQ(claimed["target_device_id"], *agent_.device_id);
  }

  nlohmann::json session_state(const std::string& session_id) {
    const auto state = plane_->test_get("state");
    for (const auto& session : state["sessions"]) {
      if (session["session_id"] == session_id) return session;
    }
    return nullptr;
  }

  ApiClient client_{plane_->base_url()};
  DeviceRecord agent_, operator_;
};

TEST_F(ControlPlaneEndpoints, RegistersUnsignedWithTheSortedSignedBody) {
  auto record = new_identity();
  const auto before = request_count(*plane_);
  record.device_id = run_awaitable(register_device(client_, record, "Front desk", "linux"));

  const auto request = only_request_since(*plane_, before);
  EXPECT_EQ(request["status"], 200);
  EXPECT_EQ(request["path"], "/v1/devices/register");
  EXPECT_EQ(header_of(request, "Content-Type"), "application/json");
  EXPECT_EQ(header_of(request, "User-Agent"), "lumanor-client/0.5.0");
  EXPECT_EQ(header_of(request, "x-lm-device-id"), nullptr);
  EXPECT_TRUE(request["body"].get<std::string>().starts_with(R"({"display_name":"Front desk","legal_version":)"));
  const auto devices = plane_->test_get("state")["devices"];
  const auto device = std::ranges::find_if(devices, [&](const auto& d) { return d["device_id"] == *record.device_id; });
  ASSERT_NE(device, devices.end());
  EXPECT_EQ((*device)["platform"], "linux");
  EXPECT_EQ((*device)["display_name"], "Front desk");

  // A registered identity registers again with the same request, signed headers still absent.
  const auto again = run_awaitable(register_device(client_, record, "Front desk", "linux"));
  EXPECT_FALSE(again.empty());
  EXPECT_EQ(header_of(only_request_since(*plane_, before + 1), "x-lm-device-id"), nullptr);
}

TEST_F(ControlPlaneEndpoints, SignsDeviceCallsWithTheHeadersInOrder) {
  const auto agent = registered_device(client_, "Front desk");
  const auto before = request_count(*plane_);
  run_awaitable(heartbeat(client_, agent));
  run_awaitable(record_legal_acceptance(client_, agent));

  const auto requests = requests_since(*plane_, before);
  ASSERT_EQ(requests.size(), 2u);
  std::vector<std::string> names;
  for (const auto& header : requests[0]["headers"]) names.push_back(header[0]);
  const std::vector<std::string> signed_names = {"x-lm-device-id", "x-lm-timestamp", "x-lm-nonce", "x-lm-signature"};
  EXPECT_NE(std::ranges::search(names, signed_names).begin(), names.end()) << requests[0]["headers"];
  EXPECT_EQ(header_of(requests[0], "x-lm-device-id"), *agent.device_id);
  EXPECT_EQ(requests[0]["body"], "null");
  EXPECT_EQ(header_of(requests[0], "Content-Type"), "application/json");
  EXPECT_EQ(requests[1]["body"], R"({"legal_version":"2026-08-25-input-pilot"})");
  EXPECT_EQ(requests[1]["status"], 200);
  EXPECT_NE(header_of(requests[0], "x-lm-nonce"), header_of(requests[1], "x-lm-nonce"));
}

TEST_F(ControlPlaneEndpoints, PairsAndKeepsTheAddressBook) {
  pair();
  auto book = run_awaitable(fetch_address_book(client_, operator_));
  ASSERT_EQ(book.devices.size(), 1u);
  EXPECT_EQ(book.devices[0].public_id, *agent_.device_id);
  EXPECT_EQ(book.devices[0].display_name, "Front desk");

  const auto top = run_awaitable(create_group(client_, operator_, "Clinic", std::nullopt));
  const auto inner = run_awaitable(create_group(client_, operator_, "Reception", top.id));
  EXPECT_EQ(top.parent_group_id, std::nullopt);
  EXPECT_EQ(inner.parent_group_id, top.id);

  run_awaitable(update_address_book_device(client_, operator_, *agent_.device_id, inner.id, "Desk 1"));
  book = run_awaitable(fetch_address_book(client_, operator_));
  ASSERT_EQ(book.groups.size(), 2u);
  EXPECT_EQ(book.devices[0].group_id, inner.id);
  EXPECT_EQ(book.devices[0].alias, "Desk 1");

  const auto before = request_count(*plane_);
  run_awaitable(update_address_book_device(client_, operator_, *agent_.device_id, std::nullopt, std::nullopt));
  const auto placement = only_request_since(*plane_, before);
  EXPECT_EQ(placement["method"], "PUT");
  EXPECT_EQ(placement["body"], R"({"alias":null,"group_id":null})");
  book = run_awaitable(fetch_address_book(client_, operator_));
  EXPECT_EQ(book.devices[0].group_id, std::nullopt);
  EXPECT_EQ(book.devices[0].alias, std::nullopt);

  const auto fetch = only_request_since(*plane_, before + 1);
  EXPECT_EQ(fetch["method"], "GET");
  EXPECT_EQ(fetch["body"], nullptr);
  EXPECT_EQ(header_of(fetch, "Content-Type"), nullptr);
}

TEST_F(ControlPlaneEndpoints, CarriesASessionFromRequestToEnd) {
  pair();
  const auto created = run_awaitable(create_session(client_, operator_, *agent_.device_id, false));
  const std::string session_id = created.session_id;
  EXPECT_EQ(session_state(session_id)["requested_permissions"], nlohmann::json::array({"screen_view"}));

  const auto before = request_count(*plane_);
  const auto pending = run_awaitable(pending_sessions(client_, agent_));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].session_id, session_id);
  EXPECT_EQ(pending[0].controller_device_id, *operator_.device_id);
  EXPECT_EQ(pending[0].controller_display_name, "Operator");
  EXPECT_FALSE(pending[0].requests_input());
  EXPECT_EQ(only_request_since(*plane_, before)["body"], nullptr);

  const auto accepted = run_awaitable(accept_session(client_, agent_, session_id, true));
  EXPECT_EQ(accepted.session_id, session_id);
  EXPECT_FALSE(accepted.ticket.empty());
  EXPECT_FALSE(accepted.turn.urls.empty());
  EXPECT_FALSE(accepted.allows_input());  // input was not requested, so it is not granted
  EXPECT_EQ(session_state(session_id)["state"], "accepted");

  const ConnectivityReport report{"encrypted_websocket_relay", "relay", {}, {}, {}, {}};
  run_awaitable(report_connectivity(client_, agent_, session_id, report));
  const auto reports = plane_->test_get("logs/route_reports");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["report"], connectivity_report_to_json(report));
  EXPECT_EQ(reports[0]["role"], "agent");

  run_awaitable(end_session(client_, agent_, session_id));
  EXPECT_EQ(session_state(session_id)["state"], "ended");
  EXPECT_EQ(plane_->test_get("logs/end_calls").size(), 1u);
}

TEST_F(ControlPlaneEndpoints, AsksForInputAndIsRejected) {
  pair();
  const auto created = run_awaitable(create_session(client_, operator_, *agent_.device_id, true));
  const std::string session_id = created.session_id;
  EXPECT_EQ(session_state(session_id)["requested_permissions"], nlohmann::json::array({"screen_view", "remote_input"}));
  const auto pending = run_awaitable(pending_sessions(client_, agent_));
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].requests_input());

  run_awaitable(reject_session(client_, agent_, session_id));
  EXPECT_EQ(session_state(session_id)["state"], "rejected");
  EXPECT_TRUE(run_awaitable(pending_sessions(client_, agent_)).empty());
}

TEST_F(ControlPlaneEndpoints, GrantsInputWhenAskedAndAllowed) {
  pair();
  const auto created = run_awaitable(create_session(client_, operator_, *agent_.device_id, true));
  const auto accepted = run_awaitable(accept_session(client_, agent_, created.session_id, true));
  EXPECT_TRUE(accepted.allows_input());
  EXPECT_EQ(session_state(created.session_id)["granted_permissions"],
            nlohmann::json::array({"screen_view", "remote_input"}));
}

TEST_F(ControlPlaneEndpoints, SendsIdsAsOneEncodedSegmentUnderTheSignature) {
  const auto agent = registered_device(client_, "Front desk");
  const auto before = request_count(*plane_);
  EXPECT_EQ(awaited_failure(end_session(client_, agent, "a/b.c")),
            "control plane returned 404 Not Found: unknown session\uFFFD");  // the line break, made printable
  const auto request = only_request_since(*plane_, before);
  EXPECT_EQ(request["raw_path"], "/v1/sessions/a%2Fb%2Ec/end");
  EXPECT_EQ(request["status"], 404);  // not 401: the signature covers the encoded path
}

TEST_F(ControlPlaneEndpoints, SendsNothingForAnIdentityItCannotSignFor) {
  auto unregistered = new_identity();
  auto bad_id = new_identity();
  bad_id.device_id = "dev\r\nx-lm-device-id: someone-else";
  const auto before = request_count(*plane_);
  EXPECT_EQ(awaited_failure(heartbeat(client_, unregistered)), "device is not registered");
  EXPECT_EQ(awaited_failure(pending_sessions(client_, bad_id)), "device id is not a valid HTTP header value");
  EXPECT_EQ(request_count(*plane_), before);
}

TEST(ControlPlaneBase, SignsOnlyTheEndpointPathBehindAPrefix) {
  const LocalPlane plane({.extra_args = {"--base-path", "/api"}});
  const ApiClient client(plane.base_url() + "/api//");
  EXPECT_EQ(client.base_url(), plane.base_url() + "/api");
  const auto agent = registered_device(client, "Front desk");
  const auto before = request_count(plane);
  run_awaitable(heartbeat(client, agent));
  const auto request = only_request_since(plane, before);
  EXPECT_EQ(request["raw_path"], "/api/v1/devices/heartbeat");
  EXPECT_EQ(request["status"], 200);
}

TEST(ControlPlaneBase, ReachesALoopbackPlaneByName) {
  const LocalPlane plane;
  const ApiClient client("http://localhost:" + std::to_string(plane.port()) + "/");
  const auto agent = registered_device(client, "Front desk");
  EXPECT_EQ(run_awaitable(heartbeat(client, agent))["ok"], true);
}

}  // namespace
}  // namespace lumanor::client_core
