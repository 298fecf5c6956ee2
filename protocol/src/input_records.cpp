#include "lumanor/protocol/input_records.h"

namespace lumanor::protocol {

nlohmann::json input_header_to_json(const InputHeader& header) {
  return {
      {"session_id", uuid_to_string(header.session_id)},
      {"sequence", header.sequence},
      {"kind", header.kind},
  };
}

nlohmann::json encrypted_input_to_json(const EncryptedInput& input) {
  return {
      {"header", input_header_to_json(input.header)},
      {"nonce", input.nonce},
      {"ciphertext", input.ciphertext},
  };
}

}  // namespace lumanor::protocol
