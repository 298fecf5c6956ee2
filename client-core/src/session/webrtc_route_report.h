#pragma once
// The route report of a WebRTC session from the stack's statistics report: which candidate
// pair carries the channel, the candidates' types, the protocol and the round-trip time.
// Pure; any thread. Never fails: what the statistics lack stays absent.

#include <cstdint>
#include <optional>

#include "lumanor/client_core/plane/records/session_records.h"
#include "lumanor/client_core/webrtc/webrtc_stats.h"

namespace lumanor::client_core::session {

// The longest round-trip time a report carries: 10 minutes.
inline constexpr std::uint32_t MAX_REPORTED_RTT_MS = 600'000;

ConnectivityReport webrtc_route_report(const WebRtcStatsReport& stats);

// Seconds to whole milliseconds, halves away from zero, at most MAX_REPORTED_RTT_MS; absent for
// a time that is not finite or rounds below zero.
std::optional<std::uint32_t> rtt_milliseconds(double seconds);

}  // namespace lumanor::client_core::session
