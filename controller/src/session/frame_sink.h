#pragma once
// Where the command-line session hands each frame it receives: in the program, the viewer
// window; in tests, whatever records what arrived. One frame per call, in the order frames
// arrive, on the session task.

#include "lumanor/protocol/frame_records.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::controller {

class FrameSink {
 public:
  virtual ~FrameSink() = default;

  // Opens `frame` with the session's frame key, decodes and shows it. True while the operator
  // still watches; false when they asked to stop (the viewer closed, Escape held). Throws Error
  // for a frame that does not open or decode and for a failing window; the session then ends
  // with that error.
  virtual bool present(const protocol::ChannelKey& frame_key, const protocol::EncryptedFrame& frame) = 0;

  // Once the session is requested, while the target's user decides: readies what showing the
  // first frame needs, so that the first picture does not wait for it. Never throws.
  virtual void prepare() {}

  // Asked on every pass of the session, frame or not: true while the operator still watches.
  // A sink whose operator can say "stop" only with a frame in front of them keeps this.
  virtual bool watching() { return true; }
};

}  // namespace lumanor::controller
