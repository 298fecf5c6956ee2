#pragma once
// The command-line session's frames on the viewer window: each frame is opened with the
// session's frame key, decoded and shown (viewer/frame_viewer.h), the window made by the first.
//
// Thread: the session task that owns the sink; one frame at a time.

#include "lumanor/protocol/frame_records.h"
#include "lumanor/protocol/session_keys.h"
#include "session/frame_sink.h"
#include "viewer/frame_viewer.h"

namespace lumanor::controller {

// Opens `frame`, decodes it and shows it in the slot's window (made in an empty slot at the
// frame's size). True while the operator still watches; false once the window was closed or
// Escape is held. Throws Error: the opening's error (authentication, nonce), the decoder's,
// "invalid RGBA frame length", and the window's own; a frame that fails leaves the window as
// it was.
bool present_frame(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame, ViewerSlot& slot);

// The viewer window as the session's sink; the window lives as long as the sink.
class ViewerFrameSink : public FrameSink {
 public:
  bool present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) override {
    return present_frame(frame_key, frame, slot_);
  }
  // The window's close and Escape count while the target sends nothing.
  bool watching() override { return operator_watching(slot_); }

 private:
  ViewerSlot slot_;
};

}  // namespace lumanor::controller
