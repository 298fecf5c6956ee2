#pragma once
// The control-plane operations about the device itself: registration, heartbeat, legal
// acceptance and pairing.
//
// Every operation is one request and one reply under the client's 15-second deadline, never
// retried. The client and the record are taken by reference and must outlive the await. All but
// register_device are signed and fail with "device is not registered" (nothing sent) when the
// record has no device id; transport and reply failures carry the texts of control_plane_reply.h.

#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/client_core/identity/device_record.h"

namespace lumanor::client_core {

// The registration body, keys in ascending order: display_name, legal_version, nonce, platform,
// public_key, signature (over the body without it), timestamp. The key is dropped on return.
nlohmann::json registration_body(const DeviceRecord& record, const std::string& display_name,
                                 const std::string& platform);

// POST /v1/devices/register, unsigned (the proof is inside the body); uses only the record's
// secret, so a registered identity registers again. Gives the reply's text "device_id", else
// fails with "registration response has no device_id", and with "invalid device id from
// control plane" when the id is not a valid identifier (plane_identifier.h). The caller stores
// the id and saves.
boost::asio::awaitable<std::string> register_device(const ApiClient& client, const DeviceRecord& record,
                                                    std::string display_name, std::string platform);

// POST /v1/devices/heartbeat with body null; the reply is for the caller to drop.
boost::asio::awaitable<nlohmann::json> heartbeat(const ApiClient& client, const DeviceRecord& record);

// POST /v1/devices/legal-acceptance with {"legal_version": CURRENT_LEGAL_VERSION}.
boost::asio::awaitable<nlohmann::json> record_legal_acceptance(const ApiClient& client, const DeviceRecord& record);

// POST /v1/pairing-codes with body null; the caller reads "code" and "expires_in_seconds". A
// text "code" that is not a valid identifier fails with "invalid pairing code from control plane".
boost::asio::awaitable<nlohmann::json> request_pairing_code(const ApiClient& client, const DeviceRecord& record);

// POST /v1/pairings/claim with {"code": code} (sent unchanged); the caller reads
// "target_device_id". A text "target_device_id" that is not a valid identifier fails with
// "invalid device id from control plane".
boost::asio::awaitable<nlohmann::json> claim_pairing_code(const ApiClient& client, const DeviceRecord& record,
                                                          std::string code);

}  // namespace lumanor::client_core
