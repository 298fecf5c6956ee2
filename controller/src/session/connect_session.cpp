#include "session/connect_session.h"

#include <ostream>

#include "lumanor/client_core/server_text.h"
#include "session/requested_session.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;

// How often the consent wait looks at its deadline.
constexpr std::chrono::milliseconds CONSENT_PASS{250};

// The command line's part: key=value lines, and the session shown by the frame sink.
class CommandLineDriver final : public SessionDriver {
 public:
  CommandLineDriver(const client_core::ApiClient& client, const client_core::DeviceRecord& record, FrameSink& frames,
                    client_core::StopSignal& stop, const CliSessionTimings& timings, ConsoleLines lines)
      : client_(client), record_(record), frames_(frames), stop_(stop), timings_(timings), lines_(lines) {}

  void requested(const std::string& session_id) override {
    // The control plane chose the id: it reaches the operator's terminal made harmless.
    lines_.out << "session_requested=" << client_core::printable_server_text(session_id)
               << "; waiting for visible target consent" << std::endl;
    // The user's answer takes longer than readying the viewer window: the first frame, which
    // follows the answer closely, then need not wait for it.
    frames_.prepare();
  }
  asio::awaitable<void> run(const client_core::SessionTicket& ticket, const TargetConsent&) override {
    // The consent's input grant does not matter: this session asked for none.
    co_await run_cli_session(client_, record_, ticket, frames_, stop_, timings_, lines_);
  }

 private:
  const client_core::ApiClient& client_;
  const client_core::DeviceRecord& record_;
  FrameSink& frames_;
  client_core::StopSignal& stop_;
  const CliSessionTimings& timings_;
  ConsoleLines lines_;
};

}  // namespace

asio::awaitable<void> connect_to_target(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                        const std::string& target_device_id, FrameSink& frames,
                                        client_core::StopSignal& stop, const ConnectTimings& timings,
                                        ConsoleLines lines) {
  const SessionRequest request(target_device_id, false, timings.consent_second, CONSENT_PASS);
  CommandLineDriver driver(client, record, frames, stop, timings.session, lines);
  co_await run_requested_session(client, record, request, stop, driver);
}

}  // namespace lumanor::controller
