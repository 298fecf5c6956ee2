#pragma once
// The command-line session's frames on the viewer window: each frame is opened with the
// session's frame key, decoded and shown (viewer/frame_viewer.h), the window made by the first.
// A frame that repeats the picture shown last is only opened: the window keeps what it shows.
// The opened bytes (the new and the shown), the decoded picture and the window's pixels each
// have their buffer, kept from frame to frame.
//
// Thread: the session task that owns the sink; one frame at a time.

#include "lumanor/client_core/session/remote_frame.h"
#include "lumanor/protocol/frame_records.h"
#include "lumanor/protocol/session_keys.h"
#include "session/frame_opener.h"
#include "session/frame_sink.h"
#include "viewer/frame_viewer.h"

namespace lumanor::controller {

// The viewer window as the session's sink; the window lives as long as the sink.
class ViewerFrameSink : public FrameSink {
 public:
  // Opens `frame`, decodes it and shows it in the window (made at the first frame's size), unless
  // it repeats the picture shown last. True while the operator still watches; false once the
  // window was closed or Escape is held.
  // Throws Error: the opening's error (authentication, nonce), the decoder's, "invalid RGBA
  // frame length", and the window's own; a frame that fails leaves the window as it was.
  bool present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) override;
  // Readies the window, hidden (platform::FramebufferWindowWarmup), unless it is there
  // already.
  void prepare() override;
  // The window's close and Escape count while the target sends nothing.
  bool watching() override { return operator_watching(slot_); }

 private:
  FrameOpener opener_;
  client_core::RemoteFrameDecoder decoder_;
  ViewerSlot slot_;
};

}  // namespace lumanor::controller
