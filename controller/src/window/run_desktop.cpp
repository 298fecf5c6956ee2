#include "window/run_desktop.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "desktop/network_thread.h"
#include "lumanor/platform/gui_texture.h"
#include "lumanor/platform/gui_window.h"
#include "lumanor/protocol/error.h"
#include "window/desktop_layout.h"
#include "window/layout_report.h"

namespace lumanor::controller {
namespace {

class WindowTexture final : public FrameTexture {
 public:
  WindowTexture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba)
      : texture_(width, height, rgba) {}
  void update(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) override {
    texture_.update(width, height, rgba);
  }
  void* id() const override { return texture_.id(); }

 private:
  platform::GuiTexture texture_;
};

std::unique_ptr<FrameTexture> make_window_texture(std::uint32_t width, std::uint32_t height,
                                                  std::span<const std::uint8_t> rgba) {
  return std::make_unique<WindowTexture>(width, height, rgba);
}

platform::GuiWindowSettings window_settings() {
  platform::GuiWindowSettings settings;
  settings.title = "lumanor - Remote support";
  settings.application_id = "lumanor";
  settings.width = 1120;
  settings.height = 740;
  settings.minimum_width = 900;
  settings.minimum_height = 600;
  settings.repaint_wait = std::chrono::milliseconds(250);
  return settings;
}

// Thrown out of the window's loop to close the window when a signal stopped the session.
struct SignalTaken {};

// Drops the window's command sender and waits for the network thread to end. The process must
// not run the destructors of static objects under a thread still inside OpenSSL or a socket: when
// the thread does not end in time, it ends here.
void finish_network_thread(NetworkThread& network, CommandSender commands, EventReceiver& events,
                           const client_core::TerminationSignals& signals) {
  { const CommandSender dropped = std::move(commands); }
  if (network.finish(events, NETWORK_END_LIMIT)) return;
  std::cout.flush();
  std::cerr << error_report(
                   Error("the network thread did not end within " + std::to_string(NETWORK_END_LIMIT.count()) + " s"))
            << std::flush;
  std::_Exit(signals.exit_status(1));
}

}  // namespace

void run_desktop(std::string server, std::filesystem::path identity_path, client_core::TerminationSignals& signals) {
  auto [command_sender, command_receiver] = make_command_channel();
  auto [event_sender, event_receiver] = make_event_channel();
  auto stop_requested = std::make_shared<client_core::StopSignal>();
  NetworkThread network(std::move(server), std::move(identity_path), std::move(command_receiver),
                        std::move(event_sender), stop_requested, signals);

  std::optional<platform::GuiWindow> window;
  try {
    window.emplace(window_settings());
  } catch (const std::exception& e) {
    // The network thread is still loading the identity: it ends once its start-up is over.
    finish_network_thread(network, std::move(command_sender), event_receiver, signals);
    throw Error("desktop UI failed: " + std::string(e.what()));
  }
  const WindowFonts fonts{window->font(platform::GuiFont::heading), window->font(platform::GuiFont::monospace)};
  // The network thread's news is drawn as it comes, not at the next repaint: a frame would
  // otherwise wait for up to the whole repaint wait.
  const auto wake = window->waker();
  event_receiver.on_arrival(wake);
  // Dropped before the window: its texture belongs to the window's drawing surface.
  ControllerApp app(std::move(command_sender), std::move(event_receiver), std::move(stop_requested),
                    make_window_texture, WindowClock::now());
  const auto layout_report = LayoutReport::from_environment();
  std::exception_ptr failure;
  try {
    window->run([&] {
      if (signals.taken()) throw SignalTaken{};
      const auto now = WindowClock::now();
      if (take_events(app, now)) wake();
      periodic_refresh(app, now);
      draw_desktop_window(app, FrameContext{fonts, window->frame_input(), window->has_keyboard_focus()});
      if (layout_report) layout_report->frame_drawn();
    });
  } catch (const SignalTaken&) {
  } catch (...) {
    failure = std::current_exception();
  }
  // However the window closed, the session stops as the operator's Stop stops it, held keys
  // and buttons released first.
  stop_session(app);
  finish_network_thread(network, std::move(app.command_sender), app.event_receiver, signals);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace lumanor::controller
