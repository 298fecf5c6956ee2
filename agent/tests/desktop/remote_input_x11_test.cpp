// The input path end to end on a real X server: sealed events in, what an X client receives out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "input/remote_input.h"
#include "input_recorder.h"
#include "keyboard_editor.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "lumanor/platform/local_input_watcher.h"
#include "lumanor/protocol/input_sealing.h"
#include "lumanor/test_support/local_user.h"
#include "lumanor/test_support/suite_shared.h"
#include "lumanor/test_support/wait_until.h"
#include "lumanor/test_support/x11_probe.h"
#include "lumanor/test_support/xvfb_display.h"

namespace lumanor::agent {
namespace {

using E = protocol::InputEvent;
using testing::KeyboardEditor;
using Events = std::vector<std::string>;

constexpr MonitorRect kWholeScreen{0, 0, 1920, 1080};

// Both ends of one session's keys: the controller seals, the agent opens.
struct SessionEnds {
  protocol::SessionKeys agent;
  protocol::SessionKeys controller;
};

SessionEnds new_session() {
  const auto session_id = *protocol::parse_uuid("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
  auto agent_secret = protocol::new_x25519_secret();
  auto controller_secret = protocol::new_x25519_secret();
  const auto agent_public = protocol::x25519_public_key(agent_secret);
  auto agent = protocol::derive_session_keys(std::move(agent_secret), protocol::x25519_public_key(controller_secret),
                                             session_id);
  auto controller = protocol::derive_session_keys(std::move(controller_secret), agent_public, session_id);
  return {std::move(agent.value()), std::move(controller.value())};
}

std::string failure_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const Error& error) {
    return error.message();
  }
  return "no failure";
}

class RemoteInputOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    display_.make("1920x1080x24");
    ::setenv("DISPLAY", display_->name().c_str(), 1);
  }
  static void TearDownTestSuite() { display_.reset(); }

  // The relay message of the controller's next sealed event.
  nlohmann::json sealed(const E& event) {
    return client_core::relay_input_message(++seq_, protocol::seal_input(keys_.controller, event).value());
  }

  void handle(const nlohmann::json& message, bool allowed = true) {
    handle_remote_input(message, keys_.agent, allowed, selected_, list_monitors_, *input_);
  }
  void send(const E& event, bool allowed = true) { handle(sealed(event), allowed); }

  // The next characters typed, `bytes` of UTF-8 in all, whatever keys typed them.
  std::string typed(std::size_t bytes) {
    Events events;
    while (testing::typed_text(events).size() < bytes) {
      const auto more = recorder_->next(1);
      if (more.empty()) break;
      events.push_back(more.front());
    }
    return testing::typed_text(events);
  }

  // The pointer starts each test away from every position the tests expect: a move to where
  // the pointer already is reaches no client.
  void SetUp() override {
    platform::connect_input_injector()->move_pointer(1234, 567);
    recorder_ = std::make_unique<testing::InputRecorder>(display_->name());
  }

  static test_support::SuiteShared<test_support::XvfbDisplay> display_;
  std::unique_ptr<testing::InputRecorder> recorder_;
  SessionEnds keys_ = new_session();
  std::uint64_t seq_ = 0;
  std::uint16_t selected_ = 0;
  std::vector<MonitorRect> monitors_{kWholeScreen};
  ListMonitors list_monitors_ = [this] { return monitors_; };
  bool agent_menu_open_ = false;
  std::unique_ptr<SessionInput> input_ = std::make_unique<SessionInput>([this] { return agent_menu_open_; });
};

test_support::SuiteShared<test_support::XvfbDisplay> RemoteInputOnX::display_;

TEST_F(RemoteInputOnX, PointerLandsOnThePixelOfTheSelectedMonitor) {
  send(E{E::PointerMove{32768, 32768}});
  EXPECT_EQ(recorder_->next(1), Events{"move 959,539"});

  monitors_ = {kWholeScreen, {960, 540, 960, 540}};
  ::testing::internal::CaptureStdout();
  send(E{E::SelectMonitor{1}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "selected_monitor=1\n");
  send(E{E::PointerMove{0, 0}});
  send(E{E::PointerMove{65535, 65535}});
  EXPECT_EQ(recorder_->next(2), (Events{"move 960,540", "move 1919,1079"}));

  // An index that names no monitor sends the pointer to the first one and stays as it is.
  ::testing::internal::CaptureStdout();
  send(E{E::SelectMonitor{7}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "selected_monitor=7\n");
  send(E{E::PointerMove{65535, 0}});
  EXPECT_EQ(recorder_->next(1), Events{"move 1919,0"});
  EXPECT_EQ(selected_, 7);
}

TEST_F(RemoteInputOnX, ButtonsAndBothWheelAxes) {
  for (const auto button : {protocol::MouseButton::Left, protocol::MouseButton::Middle, protocol::MouseButton::Right}) {
    send(E{E::PointerButton{button, true}});
    send(E{E::PointerButton{button, false}});
  }
  EXPECT_EQ(recorder_->next(6),
            (Events{"button 1 down", "button 1 up", "button 2 down", "button 2 up", "button 3 down", "button 3 up"}));

  // Vertical before horizontal; up and right are positive.
  send(E{E::Wheel{-120, 240}});
  EXPECT_EQ(recorder_->next(6),
            (Events{"button 4 down", "button 4 up", "button 4 down", "button 4 up", "button 6 down", "button 6 up"}));
  // Nothing for no movement or half a notch; the half is kept for the next event.
  send(E{E::Wheel{0, 0}});
  send(E{E::Wheel{60, -60}});
  send(E{E::Wheel{60, -60}});
  send(E{E::PointerMove{100, 100}});
  EXPECT_EQ(recorder_->next(5), (Events{"button 5 down", "button 5 up", "button 7 down", "button 7 up", "move 2,1"}));
}

TEST_F(RemoteInputOnX, EveryAllowlistedKeyAndNoOther) {
  const std::pair<std::uint16_t, const char*> keys[] = {
      {0x08, "BackSpace"}, {0x09, "Tab"},   {0x0D, "Return"}, {0x1B, "Escape"}, {0x20, "space"},
      {0x21, "Prior"},     {0x22, "Next"},  {0x23, "End"},    {0x24, "Home"},   {0x25, "Left"},
      {0x26, "Up"},        {0x27, "Right"}, {0x28, "Down"},   {0x2D, "Insert"}, {0x2E, "Delete"},
  };
  for (const auto& [virtual_key, name] : keys) {
    send(E{E::Key{virtual_key, true}});
    send(E{E::Key{virtual_key, false}});
    EXPECT_EQ(recorder_->next(2), (Events{std::string("key ") + name + " down", std::string("key ") + name + " up"}));
  }

  for (const std::uint16_t refused : {0x41, 0x2F}) {
    EXPECT_EQ(failure_of([&] {
                send(E{E::Key{refused, true}});
              }),
              "virtual key is outside the lumanor safety allowlist");
  }
  // Nothing reached the client before the next event that is allowed.
  send(E{E::PointerMove{0, 0}});
  EXPECT_EQ(recorder_->next(1), Events{"move 0,0"});
}

TEST_F(RemoteInputOnX, TextArrivesAsTheCharactersSent) {
  const auto keyboard_before = recorder_->keyboard_map();
  // 'a' and 'B' through their own keys ('B' with Shift), the others through keycodes lent to them.
  send(E{E::Text{"aB\xE2\x82\xAC\xF0\x9F\x98\x80"}});
  EXPECT_EQ(recorder_->next(10), (Events{"char a down", "char a up", "key Shift_L down", "char B down", "char B up",
                                         "key Shift_L up", "char \xE2\x82\xAC down", "char \xE2\x82\xAC up",
                                         "char \xF0\x9F\x98\x80 down", "char \xF0\x9F\x98\x80 up"}));

  const std::string pangram = "Sphinx of black quartz, judge my vow! 0123456789 \xC3\xA6\xC3\xB8\xC3\xA5";
  send(E{E::Text{pangram}});
  EXPECT_EQ(typed(pangram.size()), pangram);

  // The keycodes lent for typing are empty again once the session's input is gone.
  EXPECT_NE(recorder_->keyboard_map(), keyboard_before);
  input_.reset();
  EXPECT_EQ(recorder_->keyboard_map(), keyboard_before);
}

// Text reaches applications past the key allowlist, so it carries no control character that
// the allowlist would refuse as a key: such a text is refused whole, and nothing of it arrives.
// Tab and the line ends arrive as the Tab and Return keys.
TEST_F(RemoteInputOnX, TextHoldsNoControlCharacterButTabAndLineEnds) {
  for (const std::string refused : {"\x03", "a\x1C", "\x1A", "\x1B[A", "\x7F",
                                    "x\xC2\x9B"
                                    "31m",
                                    "\xC2\x80"}) {
    EXPECT_EQ(failure_of([&] { send(E{E::Text{refused}}); }), "input event is invalid") << refused;
  }
  send(E{E::Text{"a\tb\nc\r"}});
  EXPECT_EQ(recorder_->next(12), (Events{"char a down", "char a up", "key Tab down", "key Tab up", "char b down",
                                         "char b up", "key Return down", "key Return up", "char c down", "char c up",
                                         "key Return down", "key Return up"}));
  EXPECT_EQ(recorder_->next(1, std::chrono::milliseconds(300)), Events{});
}

// A key held by the operator is released by the keycode it went down with, even when the map
// meanwhile gives its keysym another keycode (lent for typing, or a layout switch).
TEST_F(RemoteInputOnX, AHeldKeyIsReleasedWhereItWasPressed) {
  KeyboardEditor keyboard(display_->name());
  send(E{E::Key{0x09, true}});
  send(E{E::Text{"\xE2\x82\xAC"}});
  EXPECT_EQ(recorder_->next(3), (Events{"key Tab down", "char \xE2\x82\xAC down", "char \xE2\x82\xAC up"}));
  keyboard.set(keyboard.first_keycode(), XK_Tab);  // now the first key to give Tab
  send(E{E::Key{0x09, false}});
  EXPECT_EQ(recorder_->next(1), Events{"key Tab up"});
  EXPECT_EQ(test_support::X11Probe(display_->name()).keys_down(), std::vector<int>{});
}

// Typing never waits on the session: a character that needs a spare keycode before one is free
// waits in the queue, and the session types it when next_typing_due comes.
TEST_F(RemoteInputOnX, TextWaitsForAFreeKeycodeWithoutHoldingTheSession) {
  KeyboardEditor keyboard(display_->name());
  keyboard.leave_spare(1);

  send(E{E::Text{"\xE2\x82\xAC\xC2\xA3x"}});  // € and £ need it in turn; x waits behind £
  EXPECT_EQ(recorder_->next(2), (Events{"char \xE2\x82\xAC down", "char \xE2\x82\xAC up"}));
  EXPECT_EQ(recorder_->next(1, std::chrono::milliseconds(100)), Events{});
  const auto due = input_->next_typing_due();
  ASSERT_TRUE(due.has_value());
  std::this_thread::sleep_until(*due);
  input_->type_due(*due);
  EXPECT_EQ(recorder_->next(4), (Events{"char \xC2\xA3 down", "char \xC2\xA3 up", "char x down", "char x up"}));
  EXPECT_FALSE(input_->next_typing_due().has_value());
}

// Every text event arrives whole and in order, however many of its characters need a borrowed
// keycode and however long they wait for one: ten events of 64 ideographs, none of them in the
// map, with the session advancing the queue whenever it asks.
TEST_F(RemoteInputOnX, TextOutsideTheMapArrivesWholeAndInOrder) {
  std::string sent;
  for (int event = 0; event < 10; ++event) {
    std::string text;
    for (int i = 0; i < 64; ++i) text += testing::utf8(static_cast<char32_t>(0x4E00 + 64 * event + i));
    send(E{E::Text{text}});
    sent += text;
  }
  while (const auto due = input_->next_typing_due()) {
    std::this_thread::sleep_until(*due);
    input_->type_due(*due);
  }
  EXPECT_EQ(typed(sent.size()), sent);
}

// Typing that cannot go on ends the session with an error rather than losing part of a text:
// a character no key gives on a map without spare keycodes (what came before it is typed), and
// text beyond what the queue holds (refused whole).
TEST_F(RemoteInputOnX, TextThatCannotBeTypedWholeEndsTheSession) {
  {
    KeyboardEditor keyboard(display_->name());
    keyboard.leave_spare(0);
    EXPECT_EQ(failure_of([&] {
                send(
                    E{E::Text{"a\xE2\x82\xAC"
                              "b"}});
              }),
              "remote text cannot be typed");
    EXPECT_EQ(recorder_->next(3, std::chrono::milliseconds(300)), (Events{"char a down", "char a up"}));
  }
  input_ = std::make_unique<SessionInput>();
  KeyboardEditor keyboard(display_->name());
  keyboard.leave_spare(1);
  std::string ideographs;
  for (char32_t c = 0x4E00; c < 0x4E00 + 64; ++c) ideographs += testing::utf8(c);
  // The first character is typed at once and the rest wait: the queue fills with the next event.
  for (std::size_t event = 0; event < TypingQueue::MOST_PENDING / 64; ++event) send(E{E::Text{ideographs}});
  EXPECT_EQ(failure_of([&] { send(E{E::Text{ideographs}}); }), "remote text arrives faster than it can be typed");
}

// The local user's own input comes first: what the operator holds is let go at once, and the
// operator's input waits for a quiet second, said once per pause; monitor switches still apply.
TEST_F(RemoteInputOnX, TheLocalUserActingReleasesEverythingAndPausesTheOperator) {
  send(E{E::PointerButton{protocol::MouseButton::Middle, true}});
  send(E{E::Key{0x2E, true}});
  EXPECT_EQ(recorder_->next(2), (Events{"button 2 down", "key Delete down"}));

  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  input_->local_user_acted(std::chrono::steady_clock::now());
  EXPECT_EQ(recorder_->next(2), (Events{"key Delete up", "button 2 up"}));
  send(E{E::PointerButton{protocol::MouseButton::Middle, true}});
  send(E{E::Text{"x"}});
  monitors_ = {kWholeScreen, {960, 540, 960, 540}};
  send(E{E::SelectMonitor{1}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "selected_monitor=1\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "remote_input_discarded=local_user_active\n");
  EXPECT_EQ(recorder_->next(1, std::chrono::milliseconds(300)), Events{});
  EXPECT_EQ(test_support::X11Probe(display_->name()).keys_down(), std::vector<int>{});
}

// The agent's own menu open on the screen is the local user choosing in it: the operator's
// Escape or click would close it. What the operator holds is let go before anything else, and
// every kind of the operator's input waits, said once.
TEST_F(RemoteInputOnX, WhileTheAgentsMenuIsOpenTheOperatorWaits) {
  send(E{E::PointerButton{protocol::MouseButton::Left, true}});
  send(E{E::Key{0x2E, true}});
  EXPECT_EQ(recorder_->next(2), (Events{"button 1 down", "key Delete down"}));

  ::testing::internal::CaptureStderr();
  agent_menu_open_ = true;
  for (const E& event :
       {E{E::Key{0x1B, true}}, E{E::Key{0x1B, false}}, E{E::PointerMove{100, 100}},
        E{E::PointerButton{protocol::MouseButton::Left, true}}, E{E::Wheel{0, 120}}, E{E::Text{"q"}}}) {
    send(event);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "remote_input_discarded=local_user_active\n");
  EXPECT_EQ(recorder_->next(3, std::chrono::milliseconds(300)), (Events{"key Delete up", "button 1 up"}));
}

// A modifier the local user holds must not combine with the operator's keys however long it is
// held: the user holds Control past the quiet second, and the operator's Tab still waits.
TEST_F(RemoteInputOnX, WhileTheLocalUserHoldsAModifierTheOperatorsKeysWait) {
  auto watcher = platform::watch_local_input();
  test_support::LocalUser user(display_->name());
  constexpr unsigned CONTROL_L = 37;
  user.set_key(CONTROL_L, true);
  std::optional<std::chrono::steady_clock::time_point> pressed;
  ASSERT_TRUE(test_support::wait_until([&] { return (pressed = watcher->local_user_acted()).has_value(); }));
  ::testing::internal::CaptureStderr();
  input_->local_user_acted(*pressed, watcher->local_user_holding());
  // Held on past the pause a single press would start: that much time is the case itself.
  std::this_thread::sleep_for(LocalUserPause::QUIET_FOR + std::chrono::milliseconds(300));
  send(E{E::Key{0x09, true}});
  send(E{E::Key{0x09, false}});
  user.set_key(CONTROL_L, false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "remote_input_discarded=local_user_active\n");
  EXPECT_EQ(recorder_->next(3, std::chrono::milliseconds(300)), (Events{"key Control_L down", "key Control_L up"}));
}

TEST_F(RemoteInputOnX, WithoutPermissionOnlyTheMonitorSelectionActs) {
  monitors_ = {kWholeScreen, {960, 540, 960, 540}};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  send(E{E::SelectMonitor{1}}, false);
  const auto key = sealed(E{E::Key{0x0D, true}});
  handle(key, false);
  send(E{E::PointerMove{0, 0}}, false);
  // Not input messages at all: nothing happens and nothing is said.
  handle(client_core::signal_message(++seq_, "keepalive"), false);
  handle(client_core::signal_message(++seq_, "keepalive"), true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "selected_monitor=1\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "remote_input_discarded=permission_not_granted\nremote_input_discarded=permission_not_granted\n");
  EXPECT_EQ(selected_, 1);

  // The discarded key moved the replay guard all the same.
  EXPECT_EQ(failure_of([&] { handle(key, true); }), "input event was replayed or reordered");
  send(E{E::PointerMove{0, 0}});
  EXPECT_EQ(recorder_->next(1), Events{"move 960,540"});
}

TEST_F(RemoteInputOnX, ForgedOrReplayedEventsEndTheSession) {
  const auto move = sealed(E{E::PointerMove{1, 1}});
  handle(move);
  EXPECT_EQ(failure_of([&] { handle(move); }), "input event was replayed or reordered");

  auto forged = sealed(E{E::PointerMove{2, 2}});
  forged["payload"]["envelope"]["header"]["kind"] = "key";
  EXPECT_EQ(failure_of([&] { handle(forged); }), "frame authentication failed");

  auto unreadable = sealed(E{E::PointerMove{3, 3}});
  unreadable["payload"]["envelope"] = "not a record";
  EXPECT_NE(failure_of([&] { handle(unreadable); }), "no failure");
  EXPECT_EQ(recorder_->next(1), Events{"move 0,0"});
}

TEST_F(RemoteInputOnX, WhatTheSessionHeldIsReleasedWhenItEnds) {
  send(E{E::Key{0x2E, true}});
  send(E{E::Key{0x09, true}});
  send(E{E::Key{0x09, false}});
  send(E{E::PointerButton{protocol::MouseButton::Right, true}});
  EXPECT_EQ(recorder_->next(4), (Events{"key Delete down", "key Tab down", "key Tab up", "button 3 down"}));
  input_.reset();
  EXPECT_EQ(recorder_->next(2), (Events{"key Delete up", "button 3 up"}));
  EXPECT_EQ(recorder_->next(1, std::chrono::milliseconds(300)), Events{});
}

// A process that must end before the session's thread can let go (a second termination signal)
// lets go from another thread; from then on the operator presses nothing, and the session's own
// release at its end finds nothing left to release.
TEST_F(RemoteInputOnX, WhatTheSessionHoldsIsLetGoFromAnotherThreadForGood) {
  send(E{E::Key{0x2E, true}});
  send(E{E::PointerButton{protocol::MouseButton::Middle, true}});
  EXPECT_EQ(recorder_->next(2), (Events{"key Delete down", "button 2 down"}));
  std::thread(input_->release_elsewhere()).join();
  EXPECT_EQ(recorder_->next(2), (Events{"key Delete up", "button 2 up"}));
  send(E{E::Key{0x24, true}});
  send(E{E::PointerButton{protocol::MouseButton::Left, true}});
  input_.reset();
  EXPECT_EQ(recorder_->next(1, std::chrono::milliseconds(300)), Events{});
  test_support::X11Probe server(display_->name());
  EXPECT_EQ(server.keys_down(), std::vector<int>{});
  EXPECT_EQ(server.buttons_down(), std::vector<int>{});
}

}  // namespace
}  // namespace lumanor::agent
