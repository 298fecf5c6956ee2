#include "session/run_session.h"

#include <iostream>

#include <boost/asio/this_coro.hpp>

#include "consent/peer_text.h"
#include "lumanor/client_core/session/session_lines.h"
#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/platform/session_tray.h"
#include "session/screen_share.h"
#include "session/tray_stop.h"

namespace lumanor::agent {
namespace {

// How the agent's side of a session differs from a controller's.
client_core::SessionStreamOptions agent_stream_options(const ScreenShare& share,
                                                       const client_core::SessionLimits& limits) {
  client_core::SessionStreamOptions options;
  options.negotiation_role = client_core::NegotiationRole::Answerer;
  // No tick: the frames' cadence and the sources end every wait.
  options.stop_sequence = [&share] { return share.message_seq(); };
  options.fallback_sequence = options.stop_sequence;
  options.peer_stop_before_keys = "controller stopped before key exchange";
  // Input travels on the data channel in that mode; the socket carries only control, and only
  // its "stop" is the controller's word for the end.
  options.socket_payloads = client_core::SocketPayloadsBesideDataChannel::Dropped;
  options.data_channel_stop = client_core::DataChannelStop::Ignored;
  // A channel that closes under the agent ends the session; a frame it refuses moves the
  // session to the relay.
  options.failed_data_channel = client_core::FailedDataChannel::EndsSession;
  options.refused_send = client_core::RefusedDataChannelSend::SwitchesToRelay;
  options.limits = limits;
  return options;
}

}  // namespace

boost::asio::awaitable<void> run_session(const SessionGrant& grant, const client_core::ApiClient& client,
                                         const client_core::DeviceRecord& record,
                                         client_core::TerminationSignals& signals) {
  // The id comes from the control plane: checked only below, so shown harmless here.
  const auto shown_id = displayable_peer_text(grant.session_id);
  const std::string_view mode = grant.input_allowed ? "SCREEN + INPUT" : "SCREEN ONLY";
  std::cout << "ACTIVE SESSION " << shown_id << ". " << mode << " indicator is ON. Use Stop to end." << std::endl;
  auto tray = platform::show_session_tray(grant.session_id, grant.input_allowed);
  const client_core::SessionTicket ticket(grant.session_id, grant.ticket, grant.turn);

  client_core::StopSignal stop;
  const TrayStopWatch tray_stop(tray, stop, co_await boost::asio::this_coro::executor);
  ScreenShare share(grant.input_allowed, grant.synthetic, [&tray] { return tray.menu_open(); });
  const auto attached = signals.attach(stop, share.release_elsewhere());
  client_core::PrintedSessionLines lines({}, client_core::RouteLine::WithoutRoundTrip);
  const auto options = agent_stream_options(share, grant.limits);
  co_await client_core::run_session_stream(client, record, ticket, stop, share, lines, options);
  std::cout << "session_stopped=" << shown_id << std::endl;
}

}  // namespace lumanor::agent
