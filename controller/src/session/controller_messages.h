#pragma once
// The session messages that both controller session drivers (the command-line session and the
// desktop session driver) build themselves: the keepalive, the fallback signal of a switch to
// the relay in the middle of a session, and the stop. The key signal and the negotiation's
// messages come from client-core. Built as JSON values, so written with their keys in
// ascending order. Pure; any thread.
//
// The seq numbers keep apart: keepalives count up from 9,000,000,000,000,000, the switch's
// fallback signal is 2^53 - 2, and the caller picks the stop's (the command-line session: the
// shown frame's sequence + 1000; the desktop driver: 2^53 - 1). Receivers never read them.

#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumanor::controller {

inline constexpr std::uint64_t FIRST_KEEPALIVE_SEQUENCE = 9'000'000'000'000'000;
inline constexpr std::uint64_t SWITCH_FALLBACK_SEQUENCE = 9'007'199'254'740'990;  // 2^53 - 2

// {"type":"signal","seq":seq,"payload":{"kind":"controller.keepalive"}}.
nlohmann::json keepalive_signal(std::uint64_t seq);

// {"type":"signal","seq":2^53-2,"payload":{"kind":"transport.fallback",
// "transport":"encrypted-websocket-relay","reason":reason}}: sent when this side leaves the data
// channel for the relay after the negotiation.
nlohmann::json switch_fallback_signal(std::string_view reason);

// {"type":"stop","seq":seq,"payload":{}}.
nlohmann::json stop_message(std::uint64_t seq);

}  // namespace lumanor::controller
