/*
 * Opens each frame into opened_ and compares it with the picture last marked shown. shown() then
 * swaps the two buffers, so neither is reallocated for every frame. shown() does nothing unless a
 * frame has opened since the last call.
 */
#include "session/frame_opener.h"

#include <utility>

#include "lumanor/protocol/error.h"
#include "lumanor/protocol/frame_sealing.h"

namespace lumanor::controller {
namespace {

bool same_picture(const protocol::FrameHeader& a, const protocol::FrameHeader& b) {
  return a.pixel_format == b.pixel_format && a.compressed == b.compressed && a.width == b.width &&
         a.height == b.height && a.monitor_index == b.monitor_index && a.monitor_count == b.monitor_count;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> FrameOpener::open_new_picture(const protocol::ChannelKey& frame_key,
                                                                           const protocol::EncryptedFrame& frame) {
  // Cleared first, so a frame that fails to open leaves nothing for shown() to promote.
  opened_header_.reset();
  if (auto opened = protocol::open_frame(frame_key, frame, opened_); !opened) throw to_error(opened.error());
  opened_header_ = frame.header;
  // The header check runs before the byte comparison.
  if (shown_header_ && same_picture(*shown_header_, frame.header) && shown_ == opened_) return std::nullopt;
  return opened_;
}

void FrameOpener::shown() {
  if (!opened_header_) return;
  // Swapped, not copied: the next frame is opened into the storage of the picture shown before.
  std::swap(opened_, shown_);
  shown_header_ = std::move(opened_header_);
  opened_header_.reset();
}

}  // namespace lumanor::controller
