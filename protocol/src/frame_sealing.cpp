#include "lumanor/protocol/frame_sealing.h"

#include "lumanor/protocol/base64url.h"
#include "sealed_payload.h"

namespace lumanor::protocol {

std::string frame_associated_data(const FrameHeader& header) {
  std::string text = "lumanor/frame/v2|";
  text += uuid_to_string(header.session_id);
  for (const std::uint64_t number : {header.sequence, std::uint64_t{header.width}, std::uint64_t{header.height},
                                     std::uint64_t{header.monitor_index}, std::uint64_t{header.monitor_count}}) {
    text += '|';
    text += std::to_string(number);
  }
  text += '|';
  text += header.pixel_format;
  text += header.compressed ? "|true" : "|false";
  return text;
}

std::expected<EncryptedFrame, ProtocolError> seal_frame(ChannelKey& key, FrameMetadata metadata,
                                                        std::span<const std::uint8_t> frame) {
  const auto refused = std::unexpected(ProtocolError(ProtocolErrorKind::Encryption));
  if (metadata.monitor_count == 0 || metadata.monitor_index >= metadata.monitor_count) return refused;
  const auto sequence = take_sequence(key);
  if (!sequence) return refused;

  EncryptedFrame sealed;
  sealed.header = FrameHeader{key.session_id,
                              *sequence,
                              metadata.width,
                              metadata.height,
                              metadata.monitor_index,
                              metadata.monitor_count,
                              std::move(metadata.pixel_format),
                              metadata.compressed};
  const AeadNonce nonce = sealing_nonce(key, *sequence);
  auto ciphertext = seal_to_text(key.key, nonce, frame_associated_data(sealed.header), frame);
  if (!ciphertext) return std::unexpected(ciphertext.error());
  sealed.nonce = base64url_encode(nonce);
  sealed.ciphertext = std::move(*ciphertext);
  return sealed;
}

std::expected<void, ProtocolError> open_frame(const ChannelKey& key, const EncryptedFrame& frame,
                                              std::vector<std::uint8_t>& plaintext) {
  if (frame.header.session_id != key.session_id) {
    plaintext.clear();
    return std::unexpected(ProtocolError(ProtocolErrorKind::Authentication));
  }
  const auto nonce = received_nonce(frame.nonce, frame.header.sequence);
  if (!nonce) {
    plaintext.clear();
    return std::unexpected(nonce.error());
  }
  return open_from_text(key.key, *nonce, frame_associated_data(frame.header), frame.ciphertext, plaintext);
}

std::expected<std::vector<std::uint8_t>, ProtocolError> open_frame(const ChannelKey& key, const EncryptedFrame& frame) {
  std::vector<std::uint8_t> plaintext;
  if (auto opened = open_frame(key, frame, plaintext); !opened) return std::unexpected(opened.error());
  return plaintext;
}

}  // namespace lumanor::protocol
