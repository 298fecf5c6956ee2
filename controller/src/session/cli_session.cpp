#include "session/cli_session.h"

#include "session/operator_role.h"
#include "session/operator_stream.h"

namespace lumanor::controller {
namespace {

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
                                             const client_core::DeviceRecord& record,
                                             const client_core::SessionTicket& ticket, FrameSink& frames,
                                             client_core::StopSignal& stop, const CliSessionTimings& timings,
                                             ConsoleLines lines) {
  OperatorRole viewing(frames, stop);
  client_core::PrintedSessionLines printed(lines, client_core::RouteLine::WithRoundTrip);
  const auto options = cli_stream_options(viewing, timings);
  co_await client_core::run_session_stream(client, record, ticket, stop, viewing, printed, options);
}

}  // namespace lumanor::controller
