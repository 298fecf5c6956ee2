// What the desktop session hands the window for each frame it receives: while the target's
// screen stands still the agent seals its last picture again at every tick, and such a frame
// must not be decoded and sent to the window again; any change of the picture must be.

#include <gtest/gtest.h>

#include "../sealed_pictures.h"
#include "desktop/window_session.h"

namespace lumanor::controller {
namespace {

using testing::Picture;
using testing::solid_picture;

class WindowFramesTest : public ::testing::Test {
 protected:
  // Presents the picture in a fresh frame; whether the window was sent a FrameReady for it.
  bool sent_to_window(const Picture& picture) {
    EXPECT_TRUE(frames_.present(sealer_.opening_key(), sealer_.seal(picture)));
    bool frame_ready = false;
    while (auto event = events_in_.try_receive()) {
      const auto* ready = std::get_if<DesktopEvent::FrameReady>(&event->message);
      if (ready == nullptr) continue;
      EXPECT_EQ(ready->rgba, picture.rgba);
      frame_ready = true;
    }
    return frame_ready;
  }

 private:
  testing::PictureSealer sealer_;
  std::pair<EventSender, EventReceiver> channel_ = make_event_channel();
  EventReceiver& events_in_ = channel_.second;
  WindowFrames frames_{channel_.first};
};

TEST_F(WindowFramesTest, APictureIsSentOnceAndAgainOnlyWhenSomethingOfItChanges) {
  const Picture first = solid_picture(8, 4, 0x104080);
  const Picture other_size{{"rgba8", 4, 8, 0, 1, false}, first.rgba};
  const struct {
    const char* name;
    Picture picture;
    bool sent;
  } steps[] = {
      {"the first picture", first, true},
      {"the same picture again", first, false},
      {"and again", first, false},
      {"other pixels", solid_picture(8, 4, 0x114080), true},
      {"the first picture back", first, true},
      {"the same bytes at another size", other_size, true},
      {"the first picture back again", first, true},
      // A monitor of the same size that shows the same is still another monitor to the operator.
      {"the same pixels from the second monitor", solid_picture(8, 4, 0x104080, 1, 2), true},
      {"then again", solid_picture(8, 4, 0x104080, 1, 2), false},
      {"one monitor more", solid_picture(8, 4, 0x104080, 1, 3), true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(sent_to_window(step.picture), step.sent);
  }
}

}  // namespace
}  // namespace lumanor::controller
