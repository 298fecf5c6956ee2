#include "lumanor/protocol/input_sealing.h"

#include "lumanor/protocol/base64url.h"
#include "lumanor/protocol/input_event_reader.h"
#include "sealed_payload.h"
#include "text_bytes.h"

namespace lumanor::protocol {
std::string input_associated_data(const InputHeader& header) {
  return "lumanor/input/v1|" + uuid_to_string(header.session_id) + "|" + std::to_string(header.sequence) + "|" +
         header.kind;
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

std::expected<InputEvent, ProtocolError> open_input(SessionKeys& keys, const EncryptedInput& input) {
  const auto& header = input.header;
  const auto refused = [](ProtocolErrorKind kind) { return std::unexpected(ProtocolError(kind)); };
  if (header.session_id != keys.input.session_id) return refused(ProtocolErrorKind::Authentication);
  // The replay check needs nothing decoded, so a flood of replays costs no cipher work.
  if (keys.last_input_sequence && header.sequence <= *keys.last_input_sequence) {
    return refused(ProtocolErrorKind::InputReplay);
  }
  const auto nonce = received_nonce(input.nonce, header.sequence);
  if (!nonce) return std::unexpected(nonce.error());
  const auto text = open_from_text(keys.input.key, *nonce, input_associated_data(header), input.ciphertext);
  if (!text) return std::unexpected(text.error());
  // The reader's own message is dropped: the event's content stays out of every error.
  auto event = input_event_from_json(*text);
  if (!event) return refused(ProtocolErrorKind::InvalidInput);
  if (auto valid = validate_input_event(*event); !valid) return std::unexpected(valid.error());
  if (input_event_kind_name(*event) != header.kind) return refused(ProtocolErrorKind::Authentication);
  // Only an accepted event moves the guard, so a forged message can never block genuine ones.
  keys.last_input_sequence = header.sequence;
  return std::move(*event);
}

}  // namespace lumanor::protocol
