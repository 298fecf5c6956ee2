#include "lumanor/protocol/input_sealing.h"

#include "lumanor/protocol/base64url.h"
#include "sealed_payload.h"
#include "text_bytes.h"

namespace lumanor::protocol {
std::string input_associated_data(const InputHeader& header) {
  return "lumanor/input/v1|" + uuid_to_string(header.session_id) + "|" + std::to_string(header.sequence) +
         "|" + header.kind;
}

std::expected<EncryptedInput, ProtocolError> seal_input(SessionKeys& keys, const InputEvent& event) {
  if (auto valid = validate_input_event(event); !valid) return std::unexpected(valid.error());
  const auto sequence = take_sequence(keys.input);
  if (!sequence) return std::unexpected(ProtocolError(ProtocolErrorKind::Encryption));

  EncryptedInput sealed;
  sealed.header = InputHeader{keys.input.session_id, *sequence, std::string(input_event_kind_name(event))};
  const auto text = input_event_text(event);
  if (!text) return std::unexpected(text.error());
  const AeadNonce nonce = sealing_nonce(keys.input, *sequence);
  auto ciphertext = seal_to_text(keys.input.key, nonce, input_associated_data(sealed.header), text_bytes(*text));
  if (!ciphertext) return std::unexpected(ciphertext.error());
  sealed.nonce = base64url_encode(nonce);
  sealed.ciphertext = std::move(*ciphertext);
  return sealed;
}

}  // namespace lumanor::protocol
