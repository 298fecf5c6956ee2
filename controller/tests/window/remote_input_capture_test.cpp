/*
 * Checks how capture_remote_input turns one frame of window events into remote InputEvents passed
 * to a send callback, given the input grant, the image rectangle with its hover and focus flags,
 * and two pieces of state carried across frames. HeldInput remembers presses that went out so
 * their releases can follow later, and WheelUnits accumulates wheel fractions. Helpers build
 * window events and the remote events expected from them; capture collects what the callback
 * accepts and can refuse events to stand for a window that cannot queue them.
 */
#include "window/remote_input_capture.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumanor::controller {
namespace {

using platform::GuiButton;
using platform::GuiInputEvent;
using platform::GuiKey;
using platform::GuiModifiers;
using protocol::InputEvent;
using protocol::MouseButton;

// The image spans x from 100 to 300 and y from 50 to 150; the cases below map these edges to 0 and
// 65535.
const ImageRect RECT{100, 50, 300, 150};
// The second flag is the pointer hovering the image and the third keyboard focus, as the cases
// with one of them false show.
const ImageInteraction FOCUSED_AND_HOVERED{RECT, true, true};
const GuiModifiers NONE{};
// CTRL sets command as well as ctrl; a click with it or with SHIFT, or a wheel turn with CTRL,
// sends nothing.
const GuiModifiers CTRL{.ctrl = true, .command = true};
const GuiModifiers SHIFT{.shift = true};

GuiInputEvent text(std::string t) { return {GuiInputEvent::Text{std::move(t)}}; }
GuiInputEvent key(GuiKey k, bool pressed, GuiModifiers m = NONE) { return {GuiInputEvent::Key{k, pressed, m}}; }
GuiInputEvent move(float x, float y) { return {GuiInputEvent::PointerMoved{x, y}}; }
GuiInputEvent button(float x, float y, GuiButton b, bool pressed, GuiModifiers m = NONE) {
  return {GuiInputEvent::Button{x, y, b, pressed, m}};
}
GuiInputEvent wheel(float dx, float dy, GuiModifiers m = NONE) { return {GuiInputEvent::Wheel{dx, dy, m}}; }

InputEvent remote_move(std::uint16_t x, std::uint16_t y) { return {InputEvent::PointerMove{x, y}}; }
InputEvent remote_button(MouseButton b, bool pressed) { return {InputEvent::PointerButton{b, pressed}}; }
InputEvent remote_key(std::uint16_t code, bool pressed) { return {InputEvent::Key{code, pressed}}; }
InputEvent remote_text(std::string t) { return {InputEvent::Text{std::move(t)}}; }

// What the capture sends for `events`, each event going out, or only those `goes_out` lets out.
std::vector<InputEvent> capture(const std::vector<GuiInputEvent>& events, const ImageInteraction& image,
                                HeldInput& held, WheelUnits& wheel, bool granted = true,
                                const std::function<bool(const InputEvent&)>& goes_out = nullptr) {
  std::vector<InputEvent> sent;
  capture_remote_input(granted, events, image, held, wheel, [&](const InputEvent& event) {
    // Returning false reports that the event did not go out, so a refused press is not recorded as
    // held.
    if (goes_out && !goes_out(event)) return false;
    sent.push_back(event);
    return true;
  });
  return sent;
}

// A button event sends a move to its position and then the button, but a release whose press went
// out is sent even off the image, without the move. A release goes out only when its press did,
// whatever modifiers are down when it comes.
TEST(RemoteInputCapture, EventsOverTheImageBecomeInputInOrder) {
  struct Case {
    const char* name;
    std::vector<GuiInputEvent> events;
    ImageInteraction image;
    std::vector<InputEvent> sent;
  };
  // In the wheel case one notch up gives 120 units; 0.001 notch is 0.12 units, too little to send,
  // and 10000 notches with x positive to the left come to -1,200,000, held to -32768.
  const Case cases[] = {
      {"moves on the image, edges included; off it nothing",
       {move(100, 50), move(300, 150), move(99, 100), move(200, 151)},
       FOCUSED_AND_HOVERED,
       {remote_move(0, 0), remote_move(65535, 65535)}},
      {"a click: the move first, then the button",
       {button(300, 50, GuiButton::primary, true), button(300, 50, GuiButton::primary, false)},
       FOCUSED_AND_HOVERED,
       {remote_move(65535, 0), remote_button(MouseButton::Left, true), remote_move(65535, 0),
        remote_button(MouseButton::Left, false)}},
      {"secondary and middle buttons; other buttons nothing",
       {button(100, 50, GuiButton::secondary, true), button(100, 50, GuiButton::middle, false),
        button(100, 50, GuiButton::other, true)},
       FOCUSED_AND_HOVERED,
       {remote_move(0, 0), remote_button(MouseButton::Right, true), remote_move(0, 0),
        remote_button(MouseButton::Middle, false)}},
      {"pressed on the image, released outside: the release still goes out, without a move",
       {button(200, 100, GuiButton::primary, true), button(400, 100, GuiButton::primary, false)},
       FOCUSED_AND_HOVERED,
       {remote_move(32767, 32767), remote_button(MouseButton::Left, true), remote_button(MouseButton::Left, false)}},
      {"released outside or with Ctrl, never pressed on the target: nothing",
       {button(400, 100, GuiButton::primary, false), button(200, 100, GuiButton::secondary, false, CTRL)},
       FOCUSED_AND_HOVERED,
       {}},
      {"a key pressed plainly and released with Shift down: the release goes out",
       {key(GuiKey::arrow_up, true), key(GuiKey::arrow_up, false, SHIFT)},
       FOCUSED_AND_HOVERED,
       {remote_key(0x26, true), remote_key(0x26, false)}},
      {"a click with Ctrl or Shift sends nothing; a move with Ctrl held does",
       {button(200, 100, GuiButton::primary, true, CTRL), button(200, 100, GuiButton::primary, true, SHIFT),
        move(200, 100)},
       FOCUSED_AND_HOVERED,
       {remote_move(32767, 32767)}},
      {"special keys pressed and released; with Shift nothing; other keys nothing",
       {key(GuiKey::arrow_up, true), key(GuiKey::arrow_up, false), key(GuiKey::arrow_left, true, SHIFT),
        key(GuiKey::other, true)},
       FOCUSED_AND_HOVERED,
       {remote_key(0x26, true), remote_key(0x26, false)}},
      {"space as a key and as text: both go out",
       {key(GuiKey::space, true), text(" "), key(GuiKey::space, false)},
       FOCUSED_AND_HOVERED,
       {remote_key(0x20, true), remote_text(" "), remote_key(0x20, false)}},
      {"a capital typed with Shift arrives as text", {text("A")}, FOCUSED_AND_HOVERED, {remote_text("A")}},
      {"text of 65 characters in two pieces",
       {text(std::string(65, 'q'))},
       FOCUSED_AND_HOVERED,
       {remote_text(std::string(64, 'q')), remote_text("q")}},
      {"without keyboard focus: no keys, no text, but the pointer",
       {key(GuiKey::enter, true), text("x"), move(100, 150)},
       {RECT, true, false},
       {remote_move(0, 65535)}},
      {"the wheel while hovered, in units; a turn too small for one is not sent",
       {wheel(0, 1), wheel(0.001f, -0.001f), wheel(10000, 0)},
       FOCUSED_AND_HOVERED,
       {InputEvent{InputEvent::Wheel{0, 120}}, InputEvent{InputEvent::Wheel{-32768, 0}}}},
      {"the wheel not hovered, or with a modifier: nothing", {wheel(0, 1, CTRL)}, FOCUSED_AND_HOVERED, {}},
      {"the wheel away from the image: nothing", {wheel(0, 1)}, {RECT, false, true}, {}},
  };
  // Fresh state per case, so no held press or wheel fraction carries into the next case.
  for (const auto& c : cases) {
    HeldInput held;
    WheelUnits wheel;
    EXPECT_EQ(capture(c.events, c.image, held, wheel), c.sent) << c.name;
  }
}

// Losing keyboard focus releases held keys on the next capture even with no events, but a held
// button stays owed in all_releases until it is let go.
TEST(RemoteInputCapture, HeldKeysAreReleasedWhenTheImageLosesFocus) {
  HeldInput held;
  WheelUnits wheel;
  const std::vector<GuiInputEvent> press = {key(GuiKey::enter, true), button(200, 100, GuiButton::primary, true)};
  // Three: the key press, the move before the button, and the button press.
  EXPECT_EQ(capture(press, FOCUSED_AND_HOVERED, held, wheel).size(), 3u);
  // Focus moved away: the key goes up; the button stays down until it is let go.
  EXPECT_EQ(capture({}, {RECT, true, false}, held, wheel), std::vector<InputEvent>{remote_key(0x0D, false)});
  EXPECT_EQ(held.all_releases(), std::vector<InputEvent>{remote_button(MouseButton::Left, false)});
  // The key's release is sent only once, as it is no longer held.
  EXPECT_TRUE(capture({}, {RECT, true, false}, held, wheel).empty());
}

// The window could not queue them: the target never had them pressed, so nothing is owed.
TEST(RemoteInputCapture, PressesThatDidNotGoOutAreNotHeld) {
  HeldInput held;
  WheelUnits wheel;
  // Lets moves through but refuses every press, so only the move before the button goes out and
  // nothing is held.
  const auto presses_stay_in = [](const InputEvent& event) {
    const auto* key = std::get_if<InputEvent::Key>(&event.action);
    const auto* button = std::get_if<InputEvent::PointerButton>(&event.action);
    return !(key && key->pressed) && !(button && button->pressed);
  };
  const std::vector<GuiInputEvent> pressed = {key(GuiKey::enter, true), button(200, 100, GuiButton::primary, true)};
  EXPECT_EQ(capture(pressed, FOCUSED_AND_HOVERED, held, wheel, true, presses_stay_in),
            std::vector<InputEvent>{remote_move(32767, 32767)});
  EXPECT_TRUE(held.all_releases().empty());
  // Let go outside the image and with focus gone: no release is made up for them.
  EXPECT_TRUE(capture({button(400, 100, GuiButton::primary, false)}, {RECT, true, false}, held, wheel).empty());
}

// Without the grant nothing goes out, even over a focused, hovered image and for events that would
// otherwise each send something.
TEST(RemoteInputCapture, NothingWithoutGrantedInput) {
  const std::vector<GuiInputEvent> events = {move(200, 100), button(200, 100, GuiButton::primary, true), text("hi"),
                                             key(GuiKey::enter, true), wheel(0, 1)};
  HeldInput held;
  WheelUnits wheel;
  EXPECT_TRUE(capture(events, FOCUSED_AND_HOVERED, held, wheel, false).empty());
}

// Any key outside this table maps to nullopt, which is why such keys send nothing during capture.
TEST(RemoteInputCapture, TheFifteenSpecialKeys) {
  const std::pair<GuiKey, std::uint16_t> table[] = {
      {GuiKey::arrow_down, 0x28}, {GuiKey::arrow_left, 0x25}, {GuiKey::arrow_right, 0x27}, {GuiKey::arrow_up, 0x26},
      {GuiKey::escape, 0x1B},     {GuiKey::tab, 0x09},        {GuiKey::backspace, 0x08},   {GuiKey::enter, 0x0D},
      {GuiKey::space, 0x20},      {GuiKey::insert, 0x2D},     {GuiKey::delete_key, 0x2E},  {GuiKey::home, 0x24},
      {GuiKey::end, 0x23},        {GuiKey::page_up, 0x21},    {GuiKey::page_down, 0x22},
  };
  for (const auto& [key, code] : table) EXPECT_EQ(special_key_code(key), code) << code;
  EXPECT_EQ(special_key_code(GuiKey::other), std::nullopt);
}

}  // namespace
}  // namespace lumanor::controller
