#pragma once
// Sealing of screen frames (agent) and their opening (controller) under the session's frame
// key. The clear header is bound to the sealed bytes by the associated data and the nonce to
// the header's sequence. Frames carry no replay guard: the controller opens any frame that
// authenticates, whatever its order.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "lumanor/protocol/frame_records.h"
#include "lumanor/protocol/protocol_error.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::protocol {

// The associated-data text that binds a frame header to its sealed bytes.
std::string frame_associated_data(const FrameHeader& header);

// Needs the key exclusively: its next_sequence advances. Encryption, with the key unchanged,
// for no monitors, a monitor index not below the count or a used-up sequence space; a cipher
// failure also gives Encryption but consumes the sequence.
std::expected<EncryptedFrame, ProtocolError> seal_frame(ChannelKey& key, FrameMetadata metadata,
                                                        std::span<const std::uint8_t> frame);

// Reads the key only; keeps no state. Authentication, InvalidBase64 or NonceMismatch.
std::expected<std::vector<std::uint8_t>, ProtocolError> open_frame(const ChannelKey& key, const EncryptedFrame& frame);

// The same into `plaintext`, whose storage is reused: a viewer that keeps one buffer for its
// frames does not allocate and fault in a fresh one for every frame. On success it holds the
// frame bytes, on failure nothing.
std::expected<void, ProtocolError> open_frame(const ChannelKey& key, const EncryptedFrame& frame,
                                              std::vector<std::uint8_t>& plaintext);

}  // namespace lumanor::protocol
