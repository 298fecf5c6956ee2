/*
 * Wraps the control plane's session calls: requesting a session with a target device, listing
 * pending sessions, accepting, rejecting, reporting connectivity and ending one. Per-session
 * actions use the path "/v1/sessions/{id}/{action}", with the id passed through
 * encode_path_segment. The permissions sent on create and accept are the defaults, plus remote
 * input when asked. Calls that yield typed values convert the reply JSON; the rest return it
 * unchanged.
 */
#include "lumanor/client_core/plane/endpoints/session_endpoints.h"

#include "lumanor/client_core/plane/control_plane_reply.h"
#include "lumanor/client_core/plane/path_segment.h"
#include "lumanor/client_core/plane/signed_request.h"

namespace lumanor::client_core {
namespace {

// Bodies are built before the co_await that sends them (client-core/README.md, "g++ 12 and
// coroutines").

std::string session_path(const std::string& session_id, std::string_view action) {
  // For an id that needs no encoding, "abc" with action "end" gives "/v1/sessions/abc/end".
  return "/v1/sessions/" + encode_path_segment(session_id) + "/" + std::string(action);
}

}  // namespace

std::vector<std::string> permissions_with_input(bool with_input) {
  auto permissions = default_permissions();
  // With input the list is the defaults followed by REMOTE_INPUT; without input it is the defaults
  // alone.
  if (with_input) permissions.emplace_back(REMOTE_INPUT);
  return permissions;
}

boost::asio::awaitable<SessionRequested> create_session(const ApiClient& client, const DeviceRecord& record,
                                                        std::string target_device_id, bool request_input) {
  nlohmann::json body = {{"requested_permissions", permissions_with_input(request_input)},
                         {"target_device_id", std::move(target_device_id)}};
  const auto reply = co_await signed_request(client, record, "POST", "/v1/sessions", std::move(body));
  co_return session_requested_from_json(reply);
}

boost::asio::awaitable<std::vector<PendingSession>> pending_sessions(const ApiClient& client,
                                                                     const DeviceRecord& record) {
  const auto reply = co_await signed_request(client, record, "GET", "/v1/sessions/pending", nullptr);
  // A reply that is not an object, or lacks "sessions", hands null to the converter instead of
  // being skipped. Anything it throws is reported under the pending-sessions context.
  const auto sessions = reply.is_object() ? reply.find("sessions") : reply.end();
  co_return with_server_context("invalid pending sessions response", [&] {
    return pending_sessions_from_json(sessions == reply.end() ? nlohmann::json(nullptr) : *sessions);
  });
}

boost::asio::awaitable<SessionAccepted> accept_session(const ApiClient& client, const DeviceRecord& record,
                                                       std::string session_id, bool input_granted) {
  nlohmann::json body = {{"granted_permissions", permissions_with_input(input_granted)}};
  // Accept goes through send_signed and decode_response_as to get a typed value, unlike reject and
  // end, which return signed_request's JSON.
  const auto reply = co_await send_signed(client, record, "POST", session_path(session_id, "accept"), std::move(body));
  co_return decode_response_as(reply, session_accepted_from_json);
}

boost::asio::awaitable<nlohmann::json> reject_session(const ApiClient& client, const DeviceRecord& record,
                                                      std::string session_id) {
  co_return co_await signed_request(client, record, "POST", session_path(session_id, "reject"), nullptr);
}

boost::asio::awaitable<nlohmann::json> report_connectivity(const ApiClient& client, const DeviceRecord& record,
                                                           std::string session_id, ConnectivityReport report) {
  auto body = connectivity_report_to_json(report);
  co_return co_await signed_request(client, record, "POST", session_path(session_id, "connectivity"), std::move(body));
}

boost::asio::awaitable<nlohmann::json> end_session(const ApiClient& client, const DeviceRecord& record,
                                                   std::string session_id) {
  co_return co_await signed_request(client, record, "POST", session_path(session_id, "end"), nullptr);
}

}  // namespace lumanor::client_core
