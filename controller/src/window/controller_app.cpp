#include "window/controller_app.h"

#include <cstddef>

#include "lumanor/client_core/identity/device_record.h"

namespace lumanor::controller {
namespace {

constexpr auto REFRESH_INTERVAL = std::chrono::seconds(10);
// So that the first frame that may refresh does.
constexpr auto FIRST_REFRESH_LEAD = std::chrono::seconds(30);
// Places in the command channel that only releases may take: more than the target can hold at
// once (3 buttons and 15 keys). A press takes an ordinary place, and its release is owed only
// once the press went out, so releases never need more.
constexpr std::size_t RELEASE_ROOM = 32;

bool session_status(const std::string& text) { return text.starts_with("ACTIVE") || text.starts_with("Waiting"); }

SessionStage stage_after(SessionStage stage, const std::string& status) {
  if (status.starts_with("Waiting")) return SessionStage::awaiting_consent;
  if (status.starts_with("ACTIVE")) return SessionStage::under_way;
  return stage;
}

// The session is over: no picture of it stays, and nothing is held on a target that is gone.
void release_session(ControllerApp& app) {
  app.session_active = false;
  app.input_granted = false;
  app.session_stage = SessionStage::none;
  app.live_frame.reset();
  app.monitor_index = 0;
  app.monitor_count = 1;
  app.held_input.forget();
  app.wheel_units = {};
}

struct Apply {
  ControllerApp& app;
  WindowClock::time_point now;

  void operator()(DesktopEvent::IdentityLoaded& loaded) {
    app.own_device_id = std::move(loaded.device_id);
    app.legal_accepted = loaded.legal_accepted;
    app.authority_ticked = loaded.legal_accepted;
    if (!app.legal_accepted) {
      app.status =
          "Review and accept legal version " + std::string(client_core::CURRENT_LEGAL_VERSION) + " to continue";
    } else if (!app.own_device_id) {
      app.status = std::string(REGISTER_HEADING) + " to continue";
    } else {
      app.status = "Identity ready";
      app.send({DesktopCommand::Refresh{}});
    }
  }
  void operator()(DesktopEvent::AddressBookLoaded& loaded) {
    app.address_book = std::move(loaded.address_book);
    app.last_refresh = now;
    app.error_text.reset();
  }
  void operator()(DesktopEvent::Status& status) {
    app.session_active = session_status(status.text);
    app.session_stage = stage_after(app.session_stage, status.text);
    app.status = std::move(status.text);
    app.error_text.reset();
  }
  void operator()(DesktopEvent::FrameReady& frame) {
    // The driver sends only whole frames; one that is not would fail the texture and, with it,
    // the window, so it is passed over.
    if (frame.width == 0 || frame.height == 0 || frame.rgba.size() != std::uint64_t{frame.width} * frame.height * 4) {
      return;
    }
    if (app.live_frame) {
      app.live_frame->update(frame.width, frame.height, frame.rgba);
    } else {
      app.live_frame = app.make_texture(frame.width, frame.height, frame.rgba);
    }
    app.frame_width = frame.width;
    app.frame_height = frame.height;
    app.monitor_index = frame.monitor_index;
    app.monitor_count = frame.monitor_count == 0 ? 1 : frame.monitor_count;
    app.session_active = true;
    app.session_stage = SessionStage::under_way;
  }
  void operator()(DesktopEvent::InputGranted& granted) {
    app.input_granted = granted.granted;
    app.session_stage = SessionStage::under_way;
    if (!granted.granted) app.held_input.forget();
  }
  void operator()(DesktopEvent::SessionEnded&) {
    release_session(app);
    app.status = "Session ended";
  }
  // An error ends any session: its last picture is not kept as though it were live, and the
  // status no longer tells of a wait or a session that is over.
  void operator()(DesktopEvent::Error& error) {
    if (app.session_stage != SessionStage::none) app.status = "Session ended";
    release_session(app);
    app.error_text = std::move(error.text);
  }
};

}  // namespace

ControllerApp::ControllerApp(CommandSender commands, EventReceiver events, StopFlag stop,
                             FrameTextureMaker texture_maker, WindowClock::time_point now)
    : command_sender(std::move(commands)),
      event_receiver(std::move(events)),
      stop_requested(std::move(stop)),
      make_texture(std::move(texture_maker)),
      last_refresh(now - FIRST_REFRESH_LEAD) {}

void ControllerApp::send(DesktopCommand command) { (void)command_sender.send(std::move(command), RELEASE_ROOM); }

bool ControllerApp::send_input(const protocol::InputEvent& event) {
  const std::size_t keep_free = held_input.lets_go(event) ? 0 : RELEASE_ROOM;
  return command_sender.send({DesktopCommand::SendInput{event}}, keep_free).has_value();
}

void apply_event(ControllerApp& app, DesktopEvent event, WindowClock::time_point now) {
  std::visit(Apply{app, now}, event.message);
}

bool take_events(ControllerApp& app, WindowClock::time_point now) {
  while (auto event = app.event_receiver.try_receive()) {
    // A network thread that decodes frames as fast as they are uploaded would otherwise keep the
    // window here, never drawing: the next frame waits for the next draw.
    const bool shows_a_frame = std::holds_alternative<DesktopEvent::FrameReady>(event->message);
    apply_event(app, std::move(*event), now);
    if (shows_a_frame) return app.event_receiver.has_waiting();
  }
  return false;
}

void periodic_refresh(ControllerApp& app, WindowClock::time_point now) {
  if (!app.own_device_id || !app.legal_accepted || app.session_active) return;
  if (now - app.last_refresh <= REFRESH_INTERVAL) return;
  app.send({DesktopCommand::Refresh{}});
  app.last_refresh = now;
}

void stop_session(ControllerApp& app) {
  // Queued before the stop, they reach the target before this side's "stop".
  for (const auto& release : app.held_input.all_releases()) {
    if (app.send_input(release)) app.held_input.note(release);
  }
  app.stop_requested->request();
  app.status = "Stopping session...";
}

}  // namespace lumanor::controller
