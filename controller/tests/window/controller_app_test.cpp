/*
 * Drives ControllerApp, the desktop window's state, with no real window or network thread. A
 * Harness keeps the thread's ends of the command and event channels: it pushes DesktopEvents
 * through take_events and drains the DesktopCommands the app queues. Textures are fakes that count
 * how many were made and updated. The tests follow identity and legal acceptance into status texts
 * and refreshes, the ten-second periodic refresh, the session stages from consent to end, one
 * frame upload per draw, and the release of held keys and buttons on stop, even when the command
 * channel is full.
 */
#include "window/controller_app.h"

#include <gtest/gtest.h>

#include <functional>

namespace lumanor::controller {
namespace {

using namespace std::chrono_literals;
using protocol::InputEvent;

// Shared by every FakeTexture of one harness. on_update lets a test act in the middle of an
// upload.
struct TextureLog {
  int made = 0;
  int updated = 0;
  std::function<void()> on_update = [] {};
};

// Counts its own creation and each update; it has no real texture behind it, so id() is null.
class FakeTexture final : public FrameTexture {
 public:
  explicit FakeTexture(TextureLog& log) : log_(log) { ++log_.made; }
  void update(std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) override {
    ++log_.updated;
    log_.on_update();
  }
  void* id() const override { return nullptr; }

 private:
  TextureLog& log_;
};

// A fixed clock point away from zero, so refresh intervals are measured from a known time.
const auto START = WindowClock::time_point{} + 1000s;

// The window's state with the network thread's side of both channels in the test's hands.
struct Harness {
  // Makes both channels first. The app gets the command sender and event receiver, and the harness
  // keeps the command receiver and event sender.
  Harness() : Harness(make_command_channel(), make_event_channel()) {}

  // Drains every queued command without blocking, so a second call sees only commands sent after
  // the first.
  std::vector<DesktopCommand> sent() {
    std::vector<DesktopCommand> commands;
    while (auto command = commands_in.try_receive()) commands.push_back(std::move(*command));
    return commands;
  }
  int refreshes() {
    int count = 0;
    // Counts Refresh commands only; any other command drained here is lost to later checks.
    for (const auto& command : sent()) count += std::holds_alternative<DesktopCommand::Refresh>(command.message);
    return count;
  }
  // Sends the event and then lets the app take events at `now`. The send result is ignored because
  // the harness owns the receiver.
  void deliver(DesktopEvent event, WindowClock::time_point now = START) {
    (void)events_out.send(std::move(event));
    take_events(app, now);
  }

  TextureLog textures;
  CommandReceiver commands_in;
  EventSender events_out;
  // textures is declared before app, so it exists before the factory can make a texture that logs
  // into it.
  ControllerApp app;

 private:
  Harness(std::pair<CommandSender, CommandReceiver> commands, std::pair<EventSender, EventReceiver> events)
      : commands_in(std::move(commands.second)),
        events_out(std::move(events.first)),
        app(
            std::move(commands.first), std::move(events.second), std::make_shared<client_core::StopSignal>(),
            [this](std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
              // Every factory call makes a FakeTexture; the size and initial pixels are ignored.
              return std::make_unique<FakeTexture>(textures);
            },
            START) {}
};

// A 2x1 frame: 2 pixels times 4 bytes is 8 bytes, on monitor `index` of `count`.
DesktopEvent frame(std::uint16_t index = 0, std::uint16_t count = 2) {
  return {DesktopEvent::FrameReady{2, 1, index, count, std::vector<std::uint8_t>(8)}};
}

// Fresh state, with no identity yet known.
TEST(ControllerApp, StartsOnTheLegalPanelWaitingForTheIdentity) {
  Harness h;
  EXPECT_FALSE(h.app.legal_accepted);
  EXPECT_FALSE(h.app.own_device_id);
  EXPECT_EQ(h.app.device_label, "Linux support workstation");
  EXPECT_EQ(h.app.status, "Loading protected device identity...");
  EXPECT_EQ(h.app.monitor_count, 1);
  // Nothing is due before the identity is known.
  periodic_refresh(h.app, START);
  EXPECT_EQ(h.refreshes(), 0);
}

// Only a registered device with accepted terms refreshes, twice: once for the event and once from
// periodic_refresh at the same START.
TEST(ControllerApp, IdentityLoadedChoosesTheStatusAndRefreshesOnlyARegisteredAcceptedDevice) {
  struct Case {
    std::optional<std::string> device_id;
    bool accepted;
    std::string status;
    int refreshes;  // the event's own and the periodic rule's, in the same frame
  };
  const Case cases[] = {
      {std::nullopt, false, "Review and accept legal version 2026-08-25-input-pilot to continue", 0},
      {"dev-1", false, "Review and accept legal version 2026-08-25-input-pilot to continue", 0},
      {std::nullopt, true, "Register this Linux device to continue", 0},
      {"dev-1", true, "Identity ready", 2},
  };
  for (const auto& c : cases) {
    Harness h;
    h.deliver({DesktopEvent::Error{"earlier"}});
    h.deliver({DesktopEvent::IdentityLoaded{c.device_id, c.accepted}});
    periodic_refresh(h.app, START);
    EXPECT_EQ(h.app.status, c.status);
    EXPECT_EQ(h.app.authority_ticked, c.accepted);
    EXPECT_EQ(h.refreshes(), c.refreshes) << c.status;
    EXPECT_EQ(h.app.error_text, "earlier");  // an identity does not clear the error
  }
}

// With the last refresh at START, exactly 10 s is not due but 10 s + 1 ms is. A Waiting status
// counts as a session, so even 60 s later nothing is sent.
TEST(ControllerApp, PeriodicRefreshNeedsMoreThanTenSecondsAndNoSession) {
  Harness h;
  h.deliver({DesktopEvent::IdentityLoaded{"dev-1", true}});
  h.deliver({DesktopEvent::AddressBookLoaded{}}, START);  // moves last_refresh to START
  (void)h.sent();
  periodic_refresh(h.app, START + 10s);
  EXPECT_EQ(h.refreshes(), 0);
  periodic_refresh(h.app, START + 10s + 1ms);
  EXPECT_EQ(h.refreshes(), 1);
  h.deliver({DesktopEvent::Status{"Waiting for the target's consent"}});
  periodic_refresh(h.app, START + 60s);
  EXPECT_EQ(h.refreshes(), 0);
  // A status that is neither "ACTIVE" nor "Waiting" ends the session as the window sees it.
  h.deliver({DesktopEvent::Status{"Secure channel active; connectivity telemetry was not recorded: x"}});
  periodic_refresh(h.app, START + 60s);
  EXPECT_EQ(h.refreshes(), 1);
}

// ACTIVE and Waiting mark a session as running; lowercase "active" does not. Either a status or an
// address book clears the error, and the book leaves the selected device alone.
TEST(ControllerApp, StatusAndBookClearTheErrorAndTheStatusTellsWhetherASessionRuns) {
  const std::pair<std::string, bool> cases[] = {
      {"ACTIVE via relay", true}, {"Waiting for consent", true}, {"Session request refused", false}, {"active", false}};
  for (const auto& [text, active] : cases) {
    Harness h;
    h.deliver({DesktopEvent::Error{"boom"}});
    h.deliver({DesktopEvent::Status{text}});
    EXPECT_EQ(h.app.session_active, active) << text;
    EXPECT_EQ(h.app.status, text);
    EXPECT_FALSE(h.app.error_text);
  }
  Harness h;
  h.app.selected_device = "dev-2";
  h.deliver({DesktopEvent::Error{"boom"}});
  client_core::AddressBook book;
  book.generated_at = "now";
  h.deliver({DesktopEvent::AddressBookLoaded{book}});
  EXPECT_FALSE(h.app.error_text);
  EXPECT_EQ(h.app.address_book.generated_at, "now");
  EXPECT_EQ(h.app.selected_device, "dev-2");
}

TEST(ControllerApp, FramesMakeOneTextureThatTheSessionsEndReleases) {
  for (const bool by_error : {false, true}) {
    Harness h;
    h.deliver({DesktopEvent::InputGranted{true}});
    // 2x2 needs 16 bytes but only 8 come, so no texture and no live frame.
    h.deliver({DesktopEvent::FrameReady{2, 2, 0, 1, std::vector<std::uint8_t>(8)}});  // short of pixels
    EXPECT_FALSE(h.app.live_frame);
    h.deliver(frame(0, 0));
    EXPECT_EQ(h.app.monitor_count, 1);  // a count of 0 reads as one monitor
    // The first valid frame builds the texture through the factory with its pixels, and the second
    // only updates it, hence one made and one update. The frame alone marks the session active.
    h.deliver(frame(1, 3));
    EXPECT_EQ(h.textures.made, 1);
    EXPECT_EQ(h.textures.updated, 1);
    EXPECT_EQ(h.app.monitor_index, 1);
    EXPECT_EQ(h.app.monitor_count, 3);
    EXPECT_TRUE(h.app.session_active);
    EXPECT_TRUE(h.app.live_frame);

    // The session ends normally or fails: either way no dead picture stays and a new session
    // may be requested.
    h.deliver(by_error ? DesktopEvent{DesktopEvent::Error{"peer gone"}} : DesktopEvent{DesktopEvent::SessionEnded{}});
    EXPECT_FALSE(h.app.live_frame);
    EXPECT_FALSE(h.app.session_active);
    EXPECT_FALSE(h.app.input_granted);
    EXPECT_EQ(h.app.monitor_index, 0);
    EXPECT_EQ(h.app.monitor_count, 1);
    EXPECT_EQ(h.app.status, "Session ended");
    EXPECT_EQ(h.app.error_text, by_error ? std::optional<std::string>("peer gone") : std::nullopt);

    h.deliver(frame());
    // After the end, the next frame goes through the factory again.
    EXPECT_EQ(h.textures.made, 2);  // a new session gets a new texture
  }
}

// The network thread decodes the next frame while the window uploads the last: were the window
// to take every frame that waits, it would not draw again while the frames keep coming.
TEST(ControllerApp, EachDrawUploadsOneFrameHoweverFastTheyCome) {
  // During each upload, on_update queues yet another frame, 100 times, so a frame always waits.
  // Each take_events must still upload only one and return true.
  Harness h;
  h.deliver(frame());
  int to_come = 100;
  h.textures.on_update = [&] {
    if (to_come-- > 0) {
      ASSERT_TRUE(h.events_out.send(frame()));
    }
  };
  ASSERT_TRUE(h.events_out.send(frame()));
  // Each time the next frame waits: the window is to draw again at once, not at its repaint.
  EXPECT_TRUE(take_events(h.app, START));
  EXPECT_EQ(h.textures.updated, 1);
  EXPECT_TRUE(take_events(h.app, START));
  EXPECT_EQ(h.textures.updated, 2);
}

DesktopEvent status(std::string text) { return {DesktopEvent::Status{std::move(text)}}; }
const DesktopEvent WAITING = status("Waiting for visible consent on dev-2");
const DesktopEvent GRANTED{DesktopEvent::InputGranted{false}};
const DesktopEvent ACTIVE = status("ACTIVE session s-1 — encrypted WebSocket relay fallback (relay) — screen only");

// What waits behind a frame is taken in the next draw, which the window asks for at once.
TEST(ControllerApp, TakingEventsSaysWhetherAnyStillWait) {
  // take_events stops after a frame, so the status behind it waits for the next call, and true
  // says something remains. A frame that is last leaves nothing waiting, so false.
  Harness h;
  ASSERT_TRUE(h.events_out.send(frame()));
  ASSERT_TRUE(h.events_out.send(status("ACTIVE session s-1")));
  EXPECT_TRUE(take_events(h.app, START));
  EXPECT_NE(h.app.status, "ACTIVE session s-1");
  EXPECT_FALSE(take_events(h.app, START));
  EXPECT_EQ(h.app.status, "ACTIVE session s-1");
  ASSERT_TRUE(h.events_out.send(frame()));
  EXPECT_FALSE(take_events(h.app, START)) << "the frame was the last";
}

// Stop is offered from the input grant until SessionEnded or Error; a consent wait alone, or an
// unrelated action's status, does not offer it.
TEST(ControllerApp, StopIsOfferedFromTheConsentUntilTheSessionEndsWithOrWithoutAFrame) {
  const struct {
    const char* name;
    std::vector<DesktopEvent> events;
    bool offered;
  } cases[] = {
      {"waiting for consent: the wait has no stop of its own", {WAITING}, false},
      {"consent given, no key or frame yet", {WAITING, GRANTED}, true},
      {"active, no frame",
       {WAITING, GRANTED, status("Secure channel active; connectivity telemetry was not recorded: x"), ACTIVE},
       true},
      {"a status mid-session that is neither ACTIVE nor Waiting",
       {WAITING, GRANTED, ACTIVE, status("WebRTC channel unavailable locally: closed")},
       true},
      {"a frame", {WAITING, GRANTED, ACTIVE, frame()}, true},
      {"ended", {WAITING, GRANTED, ACTIVE, frame(), {DesktopEvent::SessionEnded{}}}, false},
      {"failed", {WAITING, GRANTED, ACTIVE, {DesktopEvent::Error{"peer gone"}}}, false},
      {"failed during the consent wait", {WAITING, {DesktopEvent::Error{"target rejected the session"}}}, false},
      {"an action's status", {status("Paired with dev-2")}, false},
  };
  for (const auto& c : cases) {
    Harness h;
    for (const auto& event : c.events) h.deliver(event);
    EXPECT_EQ(h.app.session_stage == SessionStage::under_way, c.offered) << c.name;
  }
}

// An error during a consent wait or a running session sets "Session ended" and keeps the error
// text. With no session, the earlier status stays.
TEST(ControllerApp, AnErrorThatEndsASessionLeavesSessionEndedBesideIt) {
  const struct {
    const char* name;
    std::vector<DesktopEvent> before;
    std::string status;
  } cases[] = {
      {"a running session", {WAITING, GRANTED, ACTIVE, frame()}, "Session ended"},
      {"the consent wait", {WAITING}, "Session ended"},
      {"an action with no session", {status("Paired with dev-2")}, "Paired with dev-2"},
  };
  for (const auto& c : cases) {
    Harness h;
    for (const auto& event : c.before) h.deliver(event);
    h.deliver({DesktopEvent::Error{"boom"}});
    EXPECT_EQ(h.app.status, c.status) << c.name;
    EXPECT_EQ(h.app.error_text, "boom") << c.name;
  }
}

// Releases go out in the reverse order of the presses: the button first, then the key. After that,
// the stop flag and status are set.
TEST(ControllerApp, StopReleasesWhatIsHeldOnTheTargetThenRaisesTheFlag) {
  Harness h;
  h.app.held_input.note({InputEvent::Key{0x28, true}});
  h.app.held_input.note({InputEvent::PointerButton{protocol::MouseButton::Left, true}});
  stop_session(h.app);
  std::vector<InputEvent> sent;
  for (auto& command : h.sent()) sent.push_back(std::get<DesktopCommand::SendInput>(command.message).event);
  EXPECT_EQ(sent, (std::vector<InputEvent>{{InputEvent::PointerButton{protocol::MouseButton::Left, false}},
                                           {InputEvent::Key{0x28, false}}}));
  EXPECT_TRUE(h.app.stop_requested->requested());
  EXPECT_EQ(h.app.status, "Stopping session...");
}

// The network thread has fallen behind (a send of the session stalls): the window queues no
// more than the channel holds, yet what it holds on the target is still let go.
TEST(ControllerApp, AFullCommandChannelDropsCommandsButNotTheReleaseOfWhatTheTargetHolds) {
  Harness h;
  const InputEvent key_down{InputEvent::Key{0x28, true}};
  const InputEvent button_down{InputEvent::PointerButton{protocol::MouseButton::Left, true}};
  for (const auto& press : {key_down, button_down}) {
    ASSERT_TRUE(h.app.send_input(press));
    h.app.held_input.note(press);
  }
  // Counts every input accepted until the channel refuses one.
  std::size_t queued = 2;
  while (h.app.send_input({InputEvent::PointerMove{1, 2}})) ++queued;
  EXPECT_FALSE(h.app.send_input({InputEvent::Key{0x26, true}}));
  // This Refresh finds the channel full and is dropped; the expected total counts only inputs and
  // the two releases.
  h.app.send({DesktopCommand::Refresh{}});
  stop_session(h.app);
  EXPECT_TRUE(h.app.stop_requested->requested());

  const auto sent = h.sent();
  // The releases still fit after sends were refused, and the total stays within COMMAND_CAPACITY,
  // so ordinary sends stop short of the capacity.
  ASSERT_EQ(sent.size(), queued + 2);
  EXPECT_LE(sent.size(), COMMAND_CAPACITY);
  const auto input_at = [&](std::size_t i) { return std::get<DesktopCommand::SendInput>(sent.at(i).message).event; };
  EXPECT_EQ(input_at(queued), (InputEvent{InputEvent::PointerButton{protocol::MouseButton::Left, false}}));
  EXPECT_EQ(input_at(queued + 1), (InputEvent{InputEvent::Key{0x28, false}}));
  // Once sent on stop, the held set is empty.
  EXPECT_TRUE(h.app.held_input.all_releases().empty());
}

TEST(ControllerApp, CommandsToAnEndedNetworkThreadAreDropped) {
  Harness h;
  // Replacing the receiver destroys the thread's old end; sending into the dead channel must
  // simply return.
  h.commands_in = make_command_channel().second;  // the thread's receiver is gone
  h.app.send({DesktopCommand::Refresh{}});
  h.events_out = make_event_channel().first;  // and with it the events
  take_events(h.app, START);
  // No event arrives from the replaced sender, so the status keeps its initial text.
  EXPECT_EQ(h.app.status, "Loading protected device identity...");
}

}  // namespace
}  // namespace lumanor::controller
