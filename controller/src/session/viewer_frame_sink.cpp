/*
 * Chains the frame opener, the remote-frame decoder and the viewer slot into the session's frame
 * sink.
 */
#include "session/viewer_frame_sink.h"

namespace lumanor::controller {

bool ViewerFrameSink::present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) {
  const auto picture = opener_.open_new_picture(frame_key, frame);
  if (!picture) return operator_watching(slot_);
  const bool watching = show_decoded_frame(frame.header, decoder_.decode(frame.header, *picture), slot_);
  // Reached only once the window took the picture; a throw from decoding or showing skips this
  // call.
  opener_.shown();
  return watching;
}

void ViewerFrameSink::prepare() {
  if (!slot_.window && !slot_.warmup) slot_.warmup.emplace();
}

}  // namespace lumanor::controller
