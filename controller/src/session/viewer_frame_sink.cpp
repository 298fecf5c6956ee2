#include "session/viewer_frame_sink.h"

#include "lumanor/client_core/session/remote_frame.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/frame_sealing.h"

namespace lumanor::controller {

bool present_frame(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame, ViewerSlot& slot) {
  const auto opened = protocol::open_frame(frame_key, frame);
  if (!opened) throw to_error(opened.error());
  const auto rgba = client_core::decode_remote_frame(frame.header, *opened);
  return show_decoded_frame(frame.header, rgba, slot);
}

}  // namespace lumanor::controller
