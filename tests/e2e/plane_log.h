#pragma once
// What the local plane saw of a test's requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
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

// How each end ("agent", "controller") left its session socket of `session_id`, as the plane
// logged it: the code of its close frame (1000 for an orderly end), 1006 for a connection that
// ended without one, null where the plane closed the socket first (the other end had left).
// Only the ends whose socket has ended.
inline std::map<std::string, nlohmann::json> session_close_codes(const test_support::LocalPlane& plane,
                                                                 const std::string& session_id) {
  std::map<std::string, nlohmann::json> codes;
  for (const auto& close : plane.test_get("logs/socket_closes")) {
    if (close["socket"] == "session" && close["session_id"] == session_id) codes[close["role"]] = close["code"];
  }
  return codes;
}

// The same for the presence sockets that ended from log entry `since` on, in the order they ended.
inline nlohmann::json presence_close_codes(const test_support::LocalPlane& plane, std::size_t since) {
  auto codes = nlohmann::json::array();
  for (const auto& close : plane.test_get("logs/socket_closes?since=" + std::to_string(since))) {
    if (close["socket"] == "presence") codes.push_back(close["code"]);
  }
  return codes;
}

inline std::size_t logged_socket_closes(const test_support::LocalPlane& plane) {
  return plane.test_get("logs/socket_closes").size();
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
