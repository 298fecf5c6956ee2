// The cost of one screen frame on each side, as key=value lines. Every figure is the median of
// 100 rounds, and each round times the whole frame and then each step it is made of, so the two
// meet the same load; "frame_vs_steps" is the whole frame over the sum of its steps.
//
// Agent, on a 1920 × 1080 Xvfb screen showing a desktop-like and a photo-like picture, at both
// profiles: the frame as the session loop asks for it (its message written out as text) on a
// screen that changes before every round and on a static one, against the steps: listing the
// monitors, shared-memory capture, conversion with scaling, zstd, JPEG, ChaCha20-Poly1305,
// base64 and the message text. "frame_cpu_ms" is this process's CPU time, the X server's left
// out.
//
// Controller, the last of those frames in the command-line viewer's window on a display of its
// own: reading the message, opening, decoding and showing it, against the steps: parsing,
// base64, ChaCha20-Poly1305, the decoder, conversion to the window's pixels and the window's
// update.
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "frame_pipeline/agent_frames.h"
#include "frame_pipeline/bench_screens.h"
#include "frame_pipeline/controller_frames.h"
#include "lumanor/protocol/session_keys.h"
#include "lumanor/protocol/x25519.h"
#include "lumanor/test_support/xvfb_display.h"

namespace {

using namespace lumanor;

struct Keys {
  protocol::ChannelKey agent;
  protocol::ChannelKey controller;
};

Keys frame_keys() {
  const protocol::Uuid session = *protocol::parse_uuid("b3c10000-0000-4000-8000-000000000001");
  auto agent = protocol::new_x25519_secret();
  auto controller = protocol::new_x25519_secret();
  const auto agent_public = protocol::x25519_public_key(agent);
  const auto controller_public = protocol::x25519_public_key(controller);
  return {std::move(*protocol::derive_frame_keys(std::move(agent), controller_public, session)),
          std::move(*protocol::derive_frame_keys(std::move(controller), agent_public, session))};
}

}  // namespace

int main() {
  test_support::XvfbDisplay agent_display("1920x1080x24");
  test_support::XvfbDisplay controller_display("1280x800x24");
  Keys keys = frame_keys();
  const std::pair<const char*, agent::FrameProfile> profiles[] = {{"webrtc", agent::WEBRTC_FRAME_PROFILE},
                                                                  {"relay", agent::RELAY_FRAME_PROFILE}};
  std::vector<std::pair<std::string, std::string>> messages;
  ::setenv("DISPLAY", agent_display.name().c_str(), 1);
  for (const bench::ScreenKind kind : {bench::ScreenKind::desktop, bench::ScreenKind::photo})
    for (const auto& [profile_name, profile] : profiles) {
      const std::string name = bench::name_of(kind) + "_" + profile_name;
      messages.emplace_back(name, bench::agent_figures(name, kind, profile, keys.agent));
    }
  ::setenv("DISPLAY", controller_display.name().c_str(), 1);
  for (const auto& [name, text] : messages) bench::controller_figures(name, text, keys.controller);
  return 0;
}
