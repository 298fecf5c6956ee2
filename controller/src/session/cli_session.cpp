#include "session/cli_session.h"

#include "lumanor/client_core/session/session_stream.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/uuid.h"
#include "session/operator_role.h"
#include "session/operator_stream.h"

namespace lumanor::controller {
namespace {

protocol::Uuid session_uuid(const std::string& session_id) {
  auto uuid = protocol::parse_uuid(session_id);
  if (!uuid) throw Error("invalid session id: expected a UUID");
  return *uuid;
}

client_core::SessionStreamOptions cli_stream_options(const OperatorRole& viewing, const CliSessionTimings& timings) {
  auto options = operator_stream_options(timings.limits);
  options.tick = timings.tick;
  options.stop_sequence = [&viewing] { return viewing.shown_sequence() + STOP_SEQUENCE_OFFSET; };
  // The data channel carries the frames; the socket only what controls the session.
  options.socket_payloads = client_core::SocketPayloadsBesideDataChannel::Dropped;
  return options;
}

}  // namespace

boost::asio::awaitable<void> run_cli_session(const client_core::ApiClient& client,
                                             const client_core::DeviceRecord& record, const std::string& session_id,
                                             const std::string& ticket, const client_core::TurnCredential& turn,
                                             FrameSink& frames, client_core::StopSignal& stop,
                                             const CliSessionTimings& timings, ConsoleLines lines) {
  const client_core::SessionTicket joining(session_id, session_uuid(session_id), ticket, turn);
  OperatorRole viewing(frames, stop);
  client_core::PrintedSessionLines printed(lines, client_core::RouteLine::WithRoundTrip);
  const auto options = cli_stream_options(viewing, timings);
  co_await client_core::run_session_stream(client, record, joining, stop, viewing, printed, options);
}

}  // namespace lumanor::controller
