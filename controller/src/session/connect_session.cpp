#include "session/connect_session.h"

#include <algorithm>

#include "lumanor/client_core/plane/endpoints/session_endpoints.h"
#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/protocol/error.h"
#include "desktop/desktop_consent.h"

namespace lumanor::controller {
namespace {

namespace asio = boost::asio;

// How often the wait looks at its deadline.
constexpr std::chrono::milliseconds CONSENT_PASS{250};

std::string session_id_of(const nlohmann::json& reply) {
  if (reply.is_object()) {
    const auto found = reply.find("session_id");
    if (found != reply.end() && found->is_string()) return found->get<std::string>();
  }
  throw Error("missing session id");
}

// The control plane chose the id: on the operator's terminal it must not carry control
// sequences. A session id is a UUID, so nothing it should hold is lost.
std::string printable(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c >= 0x7F; }, '?');
  return text;
}

}  // namespace

asio::awaitable<void> connect_to_target(const client_core::ApiClient& client, const client_core::DeviceRecord& record,
                                        const std::string& target_device_id, FrameSink& frames,
                                        client_core::StopSignal& stop, const ConnectTimings& timings,
                                        ConsoleLines lines) {
  auto presence = co_await client_core::connect_presence(client, record);
  const auto reply = co_await client_core::create_session(client, record, target_device_id, false);
  const auto session_id = session_id_of(reply);
  const auto deadline = std::chrono::steady_clock::now() + consent_wait_length(reply).count() * timings.consent_second;
  lines.out << "session_requested=" << printable(session_id) << "; waiting for visible target consent" << std::endl;

  // The desktop's wait, which also reads the input grant: this session asked for none.
  const auto consent = co_await wait_for_visible_consent(presence, session_id, deadline, stop, CONSENT_PASS);
  co_await run_cli_session(client, record, session_id, consent.ticket, consent.turn, frames, stop, timings.session,
                           lines);
  try {
    co_await client_core::end_session(client, record, session_id);
  } catch (const Error&) {
    // The session is over either way; the control plane lets it expire.
  }
  co_await presence.close();
}

}  // namespace lumanor::controller
