#pragma once
// The control-plane operations on the life of a session: request, pending list, accept,
// reject, route report and end. All signed; the session id goes into the path as one
// percent-encoded segment (path_segment.h).
//
// Every operation is one request and one reply under the client's 15-second deadline, never
// retried. The client and the record are taken by reference and must outlive the await.

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/plane/records/session_records.h"

namespace lumanor::client_core {

// ["screen_view"], plus "remote_input" when `with_input`.
std::vector<std::string> permissions_with_input(bool with_input);

// POST /v1/sessions; the reply read by session_requested_from_json.
boost::asio::awaitable<SessionRequested> create_session(const ApiClient& client, const DeviceRecord& record,
                                                        std::string target_device_id, bool request_input);

// GET /v1/sessions/pending; the reply's "sessions" list. A reply that holds no valid list fails
// with "invalid pending sessions response" over the reader's message.
boost::asio::awaitable<std::vector<PendingSession>> pending_sessions(const ApiClient& client,
                                                                     const DeviceRecord& record);

// POST /v1/sessions/{id}/accept; a reply that does not fit fails with
// "invalid control-plane JSON response" over the reader's message.
boost::asio::awaitable<SessionAccepted> accept_session(const ApiClient& client, const DeviceRecord& record,
                                                       std::string session_id, bool input_granted);

// POST /v1/sessions/{id}/reject with body null.
boost::asio::awaitable<nlohmann::json> reject_session(const ApiClient& client, const DeviceRecord& record,
                                                      std::string session_id);

// POST /v1/sessions/{id}/connectivity with the report's JSON form.
boost::asio::awaitable<nlohmann::json> report_connectivity(const ApiClient& client, const DeviceRecord& record,
                                                           std::string session_id, ConnectivityReport report);

// POST /v1/sessions/{id}/end with body null.
boost::asio::awaitable<nlohmann::json> end_session(const ApiClient& client, const DeviceRecord& record,
                                                   std::string session_id);

}  // namespace lumanor::client_core
