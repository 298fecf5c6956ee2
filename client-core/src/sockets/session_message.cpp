/*
 * Builds and reads the JSON messages used on the session and presence sockets. Each message built
 * here has a string "type", a "seq" and a "payload" object; signals name their kind inside the
 * payload, and relay messages wrap an encrypted frame or input as the payload's "envelope". The
 * readers treat odd shapes as absent and do not throw: a missing member, or one of the wrong type,
 * reads as nullopt. The envelope getters throw when the message is not a relay of the kind they
 * ask for.
 */
#include "lumanor/client_core/sockets/session_message.h"

#include <string>
#include <utility>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  // A value that is not an object, such as an array or a string, has no members and reads as
  // absent; find is never called on it.
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string_view> text_member(const nlohmann::json& object, std::string_view key) {
  const auto* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // The view points into the message, so it stays valid only as long as the message does.
  return std::string_view(value->get_ref<const std::string&>());
}

bool is_relay_of(const nlohmann::json& message, std::string_view kind) {
  return message_type(message) == "relay" && payload_kind(message) == kind;
}

nlohmann::json relay_message(std::uint64_t seq, std::string_view kind, nlohmann::json envelope) {
  return {{"type", "relay"}, {"seq", seq}, {"payload", {{"kind", kind}, {"envelope", std::move(envelope)}}}};
}

}  // namespace

std::optional<std::string_view> message_type(const nlohmann::json& message) { return text_member(message, "type"); }

std::optional<std::string_view> payload_kind(const nlohmann::json& message) {
  const auto* payload = member(message, "payload");
  return payload == nullptr ? std::nullopt : text_member(*payload, "kind");
}

nlohmann::json signal_message(std::uint64_t seq, std::string_view kind, nlohmann::json members) {
  // Assigning kind turns a null members value into an object, as nlohmann::json does, and replaces
  // any "kind" the caller put there.
  members["kind"] = kind;
  return {{"type", "signal"}, {"seq", seq}, {"payload", std::move(members)}};
}

nlohmann::json stop_message(std::uint64_t seq) {
  return {{"type", "stop"}, {"seq", seq}, {"payload", nlohmann::json::object()}};
}

nlohmann::json fallback_signal(std::uint64_t seq, std::string_view reason) {
  return signal_message(seq, "transport.fallback", {{"transport", FALLBACK_TRANSPORT}, {"reason", reason}});
}

nlohmann::json keepalive_signal(std::uint64_t seq) { return signal_message(seq, "controller.keepalive"); }

nlohmann::json relay_frame_message(std::uint64_t seq, protocol::EncryptedFrame frame) {
  return relay_message(seq, "frame", protocol::encrypted_frame_to_json(std::move(frame)));
}

nlohmann::json relay_input_message(std::uint64_t seq, const protocol::EncryptedInput& input) {
  return relay_message(seq, "input", protocol::encrypted_input_to_json(input));
}

const nlohmann::json& frame_envelope(const nlohmann::json& message) {
  // is_relay_of has already shown that the payload holds a kind, so at cannot miss. Unlike
  // input_envelope, a frame with no envelope reads as a null value instead of throwing.
  static const nlohmann::json absent;
  if (!is_relay_of(message, "frame")) throw Error("not a frame message");
  const auto* envelope = member(message.at("payload"), "envelope");
  return envelope == nullptr ? absent : *envelope;
}

const nlohmann::json& input_envelope(const nlohmann::json& message) {
  if (!is_relay_of(message, "input")) throw Error("not an input message");
  const auto* envelope = member(message.at("payload"), "envelope");
  if (envelope == nullptr) throw Error("input message has no encrypted envelope");
  return *envelope;
}

bool is_fallback_signal(const nlohmann::json& message) {
  // Example: {"type":"signal","payload":{"kind":"transport.fallback"}} matches; the same payload
  // under type "relay" does not.
  return message_type(message) == "signal" && payload_kind(message) == "transport.fallback";
}

}  // namespace lumanor::client_core
