#include "lumanor/client_core/webrtc/webrtc_signals.h"

#include "lumanor/client_core/plane/records/read_record.h"
#include "lumanor/client_core/sockets/session_message.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/json/record_reader.h"

namespace lumanor::client_core {
namespace {

using protocol::record_field;
using protocol::RecordReader;

// The members of a description signal's payload that the negotiation reads.
struct DescriptionPayload {
  WebRtcDescription description;
};

const RecordReader<DescriptionPayload>& description_payload_reader() {
  static const RecordReader<WebRtcDescription> description(
      "SessionDescription",
      {record_field("type", &WebRtcDescription::type), record_field("sdp", &WebRtcDescription::sdp)});
  static const RecordReader<DescriptionPayload> reader(
      "SignalPayload", {record_field("description", &DescriptionPayload::description, description)});
  return reader;
}

}  // namespace

boost::asio::awaitable<void> send_signal(SessionSocket& socket, std::string_view kind,
                                         const WebRtcDescription& description) {
  nlohmann::json members = nlohmann::json::object();
  members["description"] = {{"type", description.type}, {"sdp", description.sdp}};
  const nlohmann::json message = signal_message(1, kind, std::move(members));
  co_await send_session_message(socket, message);
}

boost::asio::awaitable<WebRtcDescription> wait_for_signal(SessionSocket& socket, std::string_view expected_kind) {
  for (;;) {
    const nlohmann::json message = co_await next_session_message(socket);
    const auto type = message_type(message);
    if (type == "stop") throw Error(std::string(PEER_STOPPED_NEGOTIATION));
    if (is_fallback_signal(message)) throw Error("peer selected encrypted WebSocket fallback");
    if (type != "signal" || payload_kind(message) != expected_kind) continue;
    try {
      co_return read_record_value(description_payload_reader(), message.at("payload")).description;
    } catch (const Error& error) {
      throw error.wrapped("invalid WebRTC session description");
    }
  }
}

}  // namespace lumanor::client_core
