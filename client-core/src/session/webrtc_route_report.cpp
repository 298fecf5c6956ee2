/*
 * Builds a ConnectivityReport from a WebRTC statistics report. It picks the candidate pair that
 * carries the channel, finds that pair's local and remote candidates by id, and copies into the
 * report their types, the local protocol and the pair's current round-trip time. Anything that is
 * not found keeps its starting value, so statistics with no usable pair return the initial report
 * unchanged.
 */
#include "session/webrtc_route_report.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace lumanor::client_core::session {
namespace {

template <class Entry>
const Entry* entry_with_id(const std::vector<Entry>& entries, const std::string& id) {
  // Matches on each entry's id member; if ids repeat, the first entry with that id wins.
  const auto found = std::ranges::find(entries, id, &Entry::id);
  return found == entries.end() ? nullptr : &*found;
}

// The pair the transport entry names, or else the first nominated one.
const WebRtcCandidatePairStats* chosen_pair(const WebRtcStatsReport& stats) {
  // An empty id, or one that names no pair, falls through to the nominated search, so a stale
  // selected id can still yield a pair.
  if (!stats.selected_candidate_pair_id.empty()) {
    if (const auto* selected = entry_with_id(stats.candidate_pairs, stats.selected_candidate_pair_id)) return selected;
  }
  const auto nominated = std::ranges::find(stats.candidate_pairs, true, &WebRtcCandidatePairStats::nominated);
  return nominated == stats.candidate_pairs.end() ? nullptr : &*nominated;
}

// Lowercases ASCII letters only, so "UDP" and "Udp" both report as "udp"; any other protocol,
// including an empty one, is reported as absent.
std::optional<std::string> known_protocol(std::string protocol) {
  std::ranges::transform(protocol, protocol.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  if (protocol == "udp" || protocol == "tcp") return protocol;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> rtt_milliseconds(double seconds) {
  if (!std::isfinite(seconds)) return std::nullopt;
  // Example: 0.0425 s is 42.5 ms, which rounds to 43; -0.0004 s rounds to -0, which is not below
  // zero and reports 0; -0.0006 s rounds to -1 and is absent.
  const double milliseconds = std::round(seconds * 1000.0);  // halves away from zero
  if (milliseconds < 0) return std::nullopt;
  // The clamp comes before the cast, so a huge time such as 1e9 seconds becomes
  // MAX_REPORTED_RTT_MS instead of overflowing the uint32.
  return static_cast<std::uint32_t>(std::min(milliseconds, double{MAX_REPORTED_RTT_MS}));
}

ConnectivityReport webrtc_route_report(const WebRtcStatsReport& stats) {
  ConnectivityReport report{"webrtc", "unknown", {}, {}, {}, {}};
  const auto* pair = chosen_pair(stats);
  if (pair == nullptr) return report;
  const auto* local = entry_with_id(stats.local_candidates, pair->local_candidate_id);
  const auto* remote = entry_with_id(stats.remote_candidates, pair->remote_candidate_id);
  if (local != nullptr) {
    report.local_candidate_type = local->type;
    report.protocol = known_protocol(local->protocol);
  }
  if (remote != nullptr) report.remote_candidate_type = remote->type;
  if (pair->current_rtt_seconds) report.rtt_ms = rtt_milliseconds(*pair->current_rtt_seconds);
  // A candidate that was not found never counts as "relay", so a pair whose candidates are both
  // missing reports direct.
  const bool relayed = report.local_candidate_type == "relay" || report.remote_candidate_type == "relay";
  report.route = relayed ? "relay" : "direct";
  return report;
}

}  // namespace lumanor::client_core::session
