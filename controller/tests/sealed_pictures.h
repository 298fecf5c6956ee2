#pragma once
// Pictures of the target's screen sealed as the agent seals them, each frame anew with its own
// sequence and nonce, and the key the controller's side opens them with.

#include <array>
#include <cstdint>
#include <vector>

#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/uuid.h"

namespace lumanor::controller::testing {

struct Picture {
  protocol::FrameMetadata metadata;
  std::vector<std::uint8_t> rgba;
};

// One colour all over, uncompressed, from the first of `monitors`.
inline Picture solid_picture(std::uint32_t width, std::uint32_t height, std::uint32_t rgb, std::uint16_t monitor = 0,
                             std::uint16_t monitors = 1) {
  Picture picture{{"rgba8", width, height, monitor, monitors, false}, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    picture.rgba.insert(picture.rgba.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                             static_cast<std::uint8_t>(rgb), 0xFF});
  }
  return picture;
}

class PictureSealer {
 public:
  protocol::EncryptedFrame seal(const Picture& picture) {
    return protocol::seal_frame(sealing_, picture.metadata, picture.rgba).value();
  }
  const protocol::ChannelKey& opening_key() const { return opening_; }

 private:
  inline static const protocol::Uuid SESSION = *protocol::parse_uuid("3f2a8c10-5b7e-4d21-9a61-0c4e7d9b2f15");
  inline static const protocol::AeadKey KEY{std::array<std::uint8_t, 32>{7, 1, 4}};
  protocol::ChannelKey sealing_{KEY, SESSION, {1, 2, 3, 4}};
  const protocol::ChannelKey opening_{KEY, SESSION, {}};
};

}  // namespace lumanor::controller::testing
