#pragma once
// The device identity: the one piece of state a program keeps between runs.

#include <optional>
#include <string>

#include "lumanor/protocol/device_key.h"
#include "lumanor/protocol/secret.h"

namespace lumanor::client_core {

// The terms version both programs record, send and accept.
inline constexpr std::string_view CURRENT_LEGAL_VERSION = "2026-08-25-input-pilot";

// Owned by the program that loaded it; every drop wipes the secret and both texts.
struct DeviceRecord {
  protocol::DeviceSecret secret;
  std::optional<std::string> device_id;
  std::optional<std::string> accepted_legal_version;

  DeviceRecord() = default;
  DeviceRecord(const DeviceRecord&) = default;
  DeviceRecord(DeviceRecord&&) = default;
  DeviceRecord& operator=(const DeviceRecord&) = default;
  DeviceRecord& operator=(DeviceRecord&&) = default;
  ~DeviceRecord();
};

void wipe_device_record(DeviceRecord& record);

// Sets the accepted version to CURRENT_LEGAL_VERSION; the caller saves.
void mark_legal_version_accepted(DeviceRecord& record);

// The signing key of the record's secret; drop it as soon as it has signed.
protocol::SigningKey device_signing_key(const DeviceRecord& record);

// The stored JSON text: compact, keys in field order, the secret as 32 decimal numbers.
protocol::SecretString device_record_to_json(const DeviceRecord& record);

// Reads the stored JSON text; unknown keys skipped, duplicates and malformed fields refused.
// Throws Error with the reader's message naming the offending field.
DeviceRecord device_record_from_json(std::string_view text);

}  // namespace lumanor::client_core
