#include "commands/connect_command.h"

#include "legal_gate.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/client_core/plane/api_client.h"
#include "session/connect_session.h"
#include "session/viewer_frame_sink.h"

namespace lumanor::controller {

boost::asio::awaitable<void> run_connect_command(const CommandContext& context, std::string target_device_id,
                                                 client_core::TerminationSignals& signals) {
  const auto record = client_core::load_identity(context.identity_path);
  require_accepted_legal_version(record);
  const client_core::ApiClient client(context.server);
  ViewerFrameSink viewer;
  client_core::StopSignal stop;
  const auto attached = signals.attach(stop);
  co_await connect_to_target(client, record, target_device_id, viewer, stop);
}

}  // namespace lumanor::controller
