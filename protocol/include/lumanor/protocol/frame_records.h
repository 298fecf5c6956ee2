#pragma once
// The sealed screen frame as it crosses the wire (agent to controller) and its clear header.
// Plain values, handed from stage to stage; the agent writes them, the controller reads them.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "lumanor/protocol/uuid.h"

namespace lumanor::protocol {

struct FrameHeader {
  Uuid session_id;
  std::uint64_t sequence = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t monitor_index = 0;
  std::uint16_t monitor_count = 0;
  std::string pixel_format;  // "jpeg" or "rgba8"
  bool compressed = false;   // "rgba8" bytes are zstd-compressed
  friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

// What the capture knows of a frame; sealing adds the session id and the sequence.
struct FrameMetadata {
  std::string pixel_format;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t monitor_index = 0;
  std::uint16_t monitor_count = 0;
  bool compressed = false;
};

struct EncryptedFrame {
  FrameHeader header;
  std::string nonce;       // base64url of the 12-byte nonce
  std::string ciphertext;  // base64url of the encrypted bytes followed by the 16-byte tag
  friend bool operator==(const EncryptedFrame&, const EncryptedFrame&) = default;
};

nlohmann::json frame_header_to_json(const FrameHeader& header);
// Takes the frame by value so a caller that is done with it can move its large text in.
nlohmann::json encrypted_frame_to_json(EncryptedFrame frame);

}  // namespace lumanor::protocol
