#pragma once
// Devices and request logs on a LocalPlane, for the endpoint tests: fresh identities registered
// through the real registration call, and the plane's record of what arrived.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/test_support/local_plane.h"
#include "lumanor/test_support/suite_shared.h"
#include "run_coroutine.h"

namespace lumanor::client_core::testing {

// One plane for a whole test suite: starting one for every test would dominate the suite's time.
class SharedPlaneTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plane_.make(); }
  static void TearDownTestSuite() { plane_.reset(); }
  static inline test_support::SuiteShared<test_support::LocalPlane> plane_;
};

inline DeviceRecord new_identity() {
  DeviceRecord record;
  record.secret = protocol::generate_signing_key().secret();
  return record;
}

inline DeviceRecord registered_device(const ApiClient& client, const std::string& name) {
  auto record = new_identity();
  record.device_id = run_awaitable(register_device(client, record, name, "linux"));
  return record;
}

// The requests the plane logged from entry `since` on.
inline nlohmann::json requests_since(const test_support::LocalPlane& plane, std::size_t since) {
  return plane.test_get("logs/requests?since=" + std::to_string(since));
}

inline std::size_t request_count(const test_support::LocalPlane& plane) {
  return plane.test_get("logs/requests").size();
}

// The one request logged from `since` on.
inline nlohmann::json only_request_since(const test_support::LocalPlane& plane, std::size_t since) {
  const auto requests = requests_since(plane, since);
  if (requests.size() != 1) throw std::runtime_error("expected one request, the plane logged " + requests.dump());
  return requests[0];
}

// The value of a header as the plane received it, or null.
inline nlohmann::json header_of(const nlohmann::json& request, std::string_view name) {
  for (const auto& header : request["headers"]) {
    if (header[0] == name) return header[1];
  }
  return nullptr;
}

}  // namespace lumanor::client_core::testing
