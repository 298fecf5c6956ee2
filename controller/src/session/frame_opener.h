#pragma once
// Opens the target's frames into buffers kept from frame to frame, and tells a frame that
// carries again the very picture shown last. While its screen stands still the agent seals its
// last picture anew at every tick of its cadence: such a frame needs no decoding, converting,
// uploading or drawing. A picture is the same when its encoding, size, monitor and opened bytes
// are; the sequence and nonce that differ in every frame do not count.
//
// Thread: the session task that owns it; one frame at a time.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "lumanor/protocol/frame_records.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::controller {

class FrameOpener {
 public:
  // Opens `frame` with the session's frame key: its bytes when they carry another picture than
  // the one shown last, none when they repeat it. The bytes stay valid until the next call.
  // Throws the opening's error (authentication, session, nonce).
  std::optional<std::span<const std::uint8_t>> open_new_picture(const protocol::ChannelKey& frame_key,
                                                                const protocol::EncryptedFrame& frame);

  // The picture opened last is now the one shown: frames that carry it again are repeats.
  void shown();

 private:
  std::vector<std::uint8_t> opened_;
  std::optional<protocol::FrameHeader> opened_header_;
  std::vector<std::uint8_t> shown_;
  std::optional<protocol::FrameHeader> shown_header_;
};

}  // namespace lumanor::controller
