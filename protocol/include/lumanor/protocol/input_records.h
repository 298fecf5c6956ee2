#pragma once
// The sealed input event as it crosses the wire (controller to agent) and its clear header.
// Plain values; the controller writes them, the agent reads them.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lumanor/protocol/uuid.h"

namespace lumanor::protocol {

struct InputHeader {
  Uuid session_id;
  std::uint64_t sequence = 0;
  std::string kind;  // the kind name of the sealed event, e.g. "pointer_move"
  friend bool operator==(const InputHeader&, const InputHeader&) = default;
};

struct EncryptedInput {
  InputHeader header;
  std::string nonce;       // base64url of the 12-byte nonce
  std::string ciphertext;  // base64url of the encrypted event text followed by the 16-byte tag
  friend bool operator==(const EncryptedInput&, const EncryptedInput&) = default;
};

nlohmann::json input_header_to_json(const InputHeader& header);
nlohmann::json encrypted_input_to_json(const EncryptedInput& input);

}  // namespace lumanor::protocol
