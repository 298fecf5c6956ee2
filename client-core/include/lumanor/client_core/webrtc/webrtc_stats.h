#pragma once
// A WebRTC statistics report as the session's route report reads it: the transport entry's
// selected pair id, candidate-pair entries naming their candidates, and the candidate entries.
// Values only; what the stack leaves out is empty or absent.

#include <optional>
#include <string>
#include <vector>

namespace lumanor::client_core {

struct WebRtcCandidateStats {
  std::string id;
  std::string type;      // "host", "srflx", "prflx", "relay", or the stack's own word
  std::string protocol;  // as the stack writes it, e.g. "udp" or "UDP"
};

struct WebRtcCandidatePairStats {
  std::string id;
  std::string local_candidate_id;
  std::string remote_candidate_id;
  bool nominated = false;
  std::optional<double> current_rtt_seconds;
};

struct WebRtcStatsReport {
  std::string selected_candidate_pair_id;                 // empty when the transport entry names none
  std::vector<WebRtcCandidatePairStats> candidate_pairs;  // in the report's own order
  std::vector<WebRtcCandidateStats> local_candidates;
  std::vector<WebRtcCandidateStats> remote_candidates;
};

}  // namespace lumanor::client_core
