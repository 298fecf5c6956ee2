#include "session/viewer_frame_sink.h"

#include "lumanor/protocol/error.h"
#include "lumanor/protocol/frame_sealing.h"

namespace lumanor::controller {

bool ViewerFrameSink::present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) {
  if (auto opened = protocol::open_frame(frame_key, frame, opened_); !opened) throw to_error(opened.error());
  return show_decoded_frame(frame.header, decoder_.decode(frame.header, opened_), slot_);
}

}  // namespace lumanor::controller
