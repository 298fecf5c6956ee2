#pragma once
// What the local plane saw of a test's requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lumanor/test_support/local_plane.h"

namespace lumanor::e2e {

// The operation names of the /v1/ requests logged from entry `since` on, each checked to
// have been verified and answered 200; also checks that no request was refused.
inline std::vector<std::string> verified_operations(const test_support::LocalPlane& plane, std::size_t since = 0) {
  std::vector<std::string> operations;
  for (const auto& entry : plane.test_get("logs/requests?since=" + std::to_string(since))) {
    EXPECT_EQ(entry["status"], 200) << entry.dump();
    operations.push_back(entry["endpoint"].get<std::string>());
  }
  EXPECT_EQ(plane.test_get("logs/auth_failures").size(), 0U);
  return operations;
}

inline std::size_t logged_requests(const test_support::LocalPlane& plane) {
  return plane.test_get("logs/requests").size();
}

// The roles ("agent", "controller") that ended the session at the plane so far, sorted.
inline std::vector<std::string> session_end_roles(const test_support::LocalPlane& plane,
                                                  const std::string& session_id) {
  std::vector<std::string> roles;
  for (const auto& call : plane.test_get("logs/end_calls")) {
    if (call["session_id"] == session_id) roles.push_back(call["role"]);
  }
  std::ranges::sort(roles);
  return roles;
}

// The session's socket messages that the plane passed on from `from` ("agent" or
// "controller") with the given kind (a signal's or relay's payload kind, else the type).
inline std::size_t forwarded_messages(const test_support::LocalPlane& plane, const std::string& session_id,
                                      const std::string& from, const std::string& kind) {
  std::size_t count = 0;
  for (const auto& event : plane.test_get("logs/socket_events")) {
    count += event.value("session_id", "") == session_id && event.value("from", "") == from &&
             event.value("kind", "") == kind && event.value("action", "") == "forwarded";
  }
  return count;
}

}  // namespace lumanor::e2e
