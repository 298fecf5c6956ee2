#include "desktop/desktop_session.h"

#include <cstdint>
#include <string>

#include "desktop/desktop_actions.h"
#include "desktop/window_session.h"
#include "desktop/window_stop.h"
#include "lumanor/client_core/session/session_stream.h"
#include "session/operator_role.h"
#include "session/operator_stream.h"
#include "session/requested_session.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;
using client_core::ApiClient;
using client_core::DeviceRecord;

// The seq of this side's "stop": above every other message it sends.
constexpr std::uint64_t DESKTOP_STOP_SEQUENCE = 9'007'199'254'740'991;  // 2^53 - 1

// The operator's window names the other end "target".
constexpr client_core::PeerKeyTexts TARGET_KEY_TEXTS{.missing = "missing target public key",
                                                     .wrong_size = "target public key must be 32 bytes"};

client_core::SessionStreamOptions desktop_stream_options(const DesktopSessionSettings& settings) {
  auto options = operator_stream_options(settings.limits);
  options.tick = settings.tick;
  options.stop_sequence = client_core::fixed_sequence(DESKTOP_STOP_SEQUENCE);
  options.key_texts = TARGET_KEY_TEXTS;
  // What the target sends is shown, whichever channel it comes on.
  options.socket_payloads = client_core::SocketPayloadsBesideDataChannel::Handled;
  return options;
}

// The desktop's part: the window hears each step, and the session runs with the operator's
// role between the window and the stream.
class WindowDriver final : public SessionDriver {
 public:
  WindowDriver(const ApiClient& client, const DeviceRecord& record, const std::string& device_id,
               CommandReceiver& commands, EventSender& events, client_core::StopSignal& window_stop,
               const DesktopSessionSettings& settings)
      : client_(client),
        record_(record),
        device_id_(device_id),
        commands_(commands),
        events_(events),
        window_stop_(window_stop),
        settings_(settings) {}

  void requested(const std::string&) override {
    send_event(events_, {DesktopEvent::Status{"Waiting for visible consent on " + device_id_}});
  }

  // From the session socket to a stop in order, whatever step it comes in.
  asio::awaitable<void> run(const client_core::SessionTicket& ticket, const TargetConsent& consent) override {
    // Known from here on: the window offers its Stop from now, whatever the target does next.
    send_event(events_, {DesktopEvent::InputGranted{consent.input_granted}});
    WindowStop stopping(window_stop_, settings_.stop_grace);
    WindowFrames frames(events_);
    WindowInput input(commands_, consent.input_granted, stopping);
    OperatorRole controlling(frames, stopping.session(), &input);
    WindowStatus status(events_, ticket.session_id, consent.input_granted);
    const auto options = desktop_stream_options(settings_);
    co_await stopping.carry(
        client_core::run_session_stream(client_, record_, ticket, stopping.session(), controlling, status, options));
  }

  asio::awaitable<void> ended() override {
    send_event(events_, {DesktopEvent::SessionEnded{}});
    co_await refresh_task(client_, record_, events_);
  }

 private:
  const ApiClient& client_;
  const DeviceRecord& record_;
  const std::string& device_id_;
  CommandReceiver& commands_;
  EventSender& events_;
  client_core::StopSignal& window_stop_;
  const DesktopSessionSettings& settings_;
};

}  // namespace

asio::awaitable<void> run_desktop_session(const ApiClient& client, const DeviceRecord& record, std::string device_id,
                                          bool request_input, CommandReceiver& commands, EventSender& events,
                                          const StopFlag& stop_requested, const DesktopSessionSettings& settings) {
  const SessionRequest request(device_id, request_input, settings.consent_second, settings.consent_pass);
  WindowDriver driver(client, record, device_id, commands, events, *stop_requested, settings);
  co_await run_requested_session(client, record, request, *stop_requested, driver);
}

}  // namespace lumanor::controller
