#include "commands/connect_command.h"

#include "legal_gate.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/client_core/plane/api_client.h"
#include "lumanor/protocol/error.h"
#include "session/connect_session.h"

namespace lumanor::controller {
namespace {

// Stands in for the viewer window until it arrives: the session runs, and ends at its first
// frame with this error.
class NoViewer : public FrameSink {
 public:
  bool present(const protocol::ChannelKey&, const protocol::EncryptedFrame&) override {
    throw Error("the frame viewer is not available in this build yet");
  }
};

}  // namespace

boost::asio::awaitable<void> run_connect_command(const CommandContext& context, std::string target_device_id) {
  const auto record = client_core::load_identity(context.identity_path);
  require_accepted_legal_version(record);
  const client_core::ApiClient client(context.server);
  NoViewer viewer;
  co_await connect_to_target(client, record, target_device_id, viewer);
}

}  // namespace lumanor::controller
