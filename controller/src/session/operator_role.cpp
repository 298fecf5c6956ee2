#include "session/operator_role.h"

#include <limits>
#include <utility>

#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/input_sealing.h"
#include "lumanor/protocol/wire_record_readers.h"

namespace lumanor::controller {

OperatorRole::OperatorRole(FrameSink& frames, client_core::StopSignal& stop, PendingInput* input)
    : frames_(frames), stop_(stop), input_(input) {}

void OperatorRole::keys_agreed(protocol::SessionKeys keys) {
  if (input_ == nullptr) {
    // A session that only views never holds the key that could drive the target: the move
    // wipes the original, the copy goes at the end of the block.
    const protocol::ChannelKey dropped(std::move(keys.input));
  }
  keys_.emplace(std::move(keys));
}

boost::asio::awaitable<void> OperatorRole::before_wait(client_core::SessionStream& stream) {
  if (!frames_.watching()) {
    stop_.request();
    co_return;
  }
  if (input_ == nullptr) co_return;
  // Looked at before the input is taken: whatever was queued before the stop is queued now.
  const bool last_input = input_->stop_requested();
  while (auto event = input_->next()) {
    const auto sealed = protocol::seal_input(*keys_, *event);
    if (!sealed) throw to_error(sealed.error());
    const auto message = client_core::relay_input_message(input_sequence_, *sealed);
    if (input_sequence_ == std::numeric_limits<std::uint64_t>::max()) throw Error("input relay sequence exhausted");
    ++input_sequence_;
    if (!co_await stream.send(message)) co_return;  // the session ends
  }
  if (last_input) stop_.request();
}

boost::asio::awaitable<void> OperatorRole::on_message(client_core::SessionStream&, const nlohmann::json& message) {
  if (client_core::message_type(message) != "relay" || client_core::payload_kind(message) != "frame") co_return;
  const auto frame = protocol::encrypted_frame_from_json(client_core::frame_envelope(message));
  if (!frame) throw Error(frame.error().text());
  const bool watching = frames_.present(keys_->frame, *frame);
  shown_sequence_ = frame->header.sequence;
  if (!watching) stop_.request();
}

}  // namespace lumanor::controller
