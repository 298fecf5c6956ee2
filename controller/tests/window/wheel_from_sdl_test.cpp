// The operator's wheel from SDL's own events, as the window records them, through the remote
// view's capture to the units that go to the target: one notch here must scroll the target one
// notch (120 units) the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "gui_input_sdl.h"
#include "window/remote_input_capture.h"

namespace lumanor::controller {
namespace {

using protocol::InputEvent;

SDL_Event wheel(float x, float y, Uint32 direction = SDL_MOUSEWHEEL_NORMAL) {
  SDL_Event event{};
  event.wheel.type = SDL_MOUSEWHEEL;
  event.wheel.x = static_cast<Sint32>(x);
  event.wheel.y = static_cast<Sint32>(y);
  event.wheel.preciseX = x;
  event.wheel.preciseY = y;
  event.wheel.direction = direction;
  return event;
}

// What the capture sends for these events over an image that has the pointer.
std::vector<InputEvent::Wheel> sent_for(const std::vector<SDL_Event>& events) {
  platform::GuiInputRecorder recorder;
  std::vector<platform::GuiInputEvent> frame;
  for (const auto& event : events) recorder.record(event, frame);
  HeldInput held;
  WheelUnits units;
  std::vector<InputEvent::Wheel> sent;
  capture_remote_input(true, frame, {{0, 0, 100, 100}, true, true}, held, units, [&](const InputEvent& event) {
    sent.push_back(std::get<InputEvent::Wheel>(event.action));
    return true;
  });
  return sent;
}

using Sent = std::vector<InputEvent::Wheel>;

TEST(WheelFromSdl, ANotchIs120UnitsInTheDirectionTurned) {
  const struct {
    const char* name;
    std::vector<SDL_Event> events;
    Sent sent;
  } cases[] = {
      {"up, away from the operator", {wheel(0, 1)}, {{0, 120}}},
      {"down", {wheel(0, -1)}, {{0, -120}}},
      {"right", {wheel(1, 0)}, {{120, 0}}},
      {"left", {wheel(-1, 0)}, {{-120, 0}}},
      {"three notches at once", {wheel(0, 3)}, {{0, 360}}},
      // SDL reports a flipped ("natural") wheel's turns reversed, and says so.
      {"up on a flipped wheel", {wheel(0, -1, SDL_MOUSEWHEEL_FLIPPED)}, {{0, 120}}},
      {"right on a flipped wheel", {wheel(-1, 0, SDL_MOUSEWHEEL_FLIPPED)}, {{120, 0}}},
      {"quarters of a notch", std::vector<SDL_Event>(4, wheel(0, 0.25f)), Sent(4, {0, 30})},
  };
  for (const auto& c : cases) EXPECT_EQ(sent_for(c.events), c.sent) << c.name;
}

TEST(WheelFromSdl, ATouchpadsFineTurnsAddUpToWholeNotches) {
  // 250 turns of 0.004 notch, each worth less than half a unit: a notch up in all.
  const auto sent = sent_for(std::vector<SDL_Event>(250, wheel(0, 0.004f)));
  const int units =
      std::accumulate(sent.begin(), sent.end(), 0, [](int sum, const auto& w) { return sum + w.delta_y; });
  EXPECT_EQ(units, 120);
  EXPECT_TRUE(std::ranges::all_of(sent, [](const auto& w) { return w.delta_x == 0 && w.delta_y == 1; }));
}

}  // namespace
}  // namespace lumanor::controller
