#pragma once
// The messages of a session, on the session socket and on the data channel alike: JSON objects
// {"type", "seq", "payload"} with the payload's "kind" naming what it carries. Built as
// nlohmann::json values, so they are written with their keys in ascending order.
//
// The readers treat a member as absent when what holds it is no JSON object, and compare only
// text with text: {"type": 5} has no type, a list as payload has no kind. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lumanor/protocol/frame_records.h"
#include "lumanor/protocol/input_records.h"

namespace lumanor::client_core {

// The longest message text a session carries on either channel: 1 MiB.
inline constexpr std::size_t MAX_SESSION_MESSAGE = 1'048'576;

// The transport member of every fallback signal.
inline constexpr std::string_view FALLBACK_TRANSPORT = "encrypted-websocket-relay";

// The message's "type" when it is text.
std::optional<std::string_view> message_type(const nlohmann::json& message);
// The "kind" of the message's payload when it is text.
std::optional<std::string_view> payload_kind(const nlohmann::json& message);

// {"type": "signal", "seq": seq, "payload": {"kind": kind, ...members}}; `members` is an object.
nlohmann::json signal_message(std::uint64_t seq, std::string_view kind,
                              nlohmann::json members = nlohmann::json::object());

// {"type": "stop", "seq": seq, "payload": {}}: either end's word that the session is over.
nlohmann::json stop_message(std::uint64_t seq);

// {"type": "signal", "seq": seq, "payload": {"kind": "transport.fallback", "reason": reason,
// "transport": "encrypted-websocket-relay"}}: this end leaves (or never took) the data channel.
nlohmann::json fallback_signal(std::uint64_t seq, std::string_view reason);

// {"type": "signal", "seq": seq, "payload": {"kind": "controller.keepalive"}}: the controller's
// sign of life towards the control plane; the agent does not look at it.
nlohmann::json keepalive_signal(std::uint64_t seq);

// The relay message of one sealed frame (the agent's) or one sealed input event (the
// controller's), the record's JSON object as its envelope. The frame is taken by value so a
// caller done with it can move its large text in.
nlohmann::json relay_frame_message(std::uint64_t seq, protocol::EncryptedFrame frame);
nlohmann::json relay_input_message(std::uint64_t seq, const protocol::EncryptedInput& input);

// The envelope inside a received relay frame message, or JSON null when it has none (reading
// the frame then fails). Throws Error "not a frame message" for any other message. The view
// lives as long as `message`.
const nlohmann::json& frame_envelope(const nlohmann::json& message);
// The envelope inside a received relay input message. Throws Error "input message has no
// encrypted envelope" when it has none and "not an input message" for any other message.
const nlohmann::json& input_envelope(const nlohmann::json& message);

// A "signal" whose payload kind is "transport.fallback".
bool is_fallback_signal(const nlohmann::json& message);

}  // namespace lumanor::client_core
