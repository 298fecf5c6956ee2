#include "lumanor/client_core/webrtc/webrtc_connection.h"

#include <utility>

#include "lumanor/protocol/error.h"
#include "webrtc/connection_parts.h"

namespace lumanor::client_core {

WebRtcConnection::WebRtcConnection(std::unique_ptr<Parts> parts, IncomingQueue incoming)
    : parts_(std::move(parts)), incoming_(std::move(incoming)) {}

WebRtcConnection::WebRtcConnection() = default;
WebRtcConnection::WebRtcConnection(WebRtcConnection&&) noexcept = default;
WebRtcConnection& WebRtcConnection::operator=(WebRtcConnection&&) noexcept = default;
WebRtcConnection::~WebRtcConnection() = default;

boost::asio::awaitable<void> WebRtcConnection::send_text(std::string text) {
  try {
    co_await parts_->channel->async_send(std::move(text));
  } catch (const datachannel::Error& error) {
    throw Error(error.what());
  }
}

std::size_t WebRtcConnection::buffered_amount() const { return parts_->channel->buffered_amount(); }

std::optional<WebRtcPairStats> WebRtcConnection::selected_pair_stats() const {
  const auto stats = parts_->peer->selected_pair_stats();
  if (!stats) return std::nullopt;
  return WebRtcPairStats{stats->local_candidate_type, stats->remote_candidate_type, stats->protocol,
                         stats->rtt_seconds};
}

WebRtcStatsReport WebRtcConnection::stats_report() const {
  const auto stats = parts_->peer->stats_report();
  WebRtcStatsReport report{stats.selected_candidate_pair_id, {}, {}, {}};
  for (const auto& pair : stats.candidate_pairs) {
    report.candidate_pairs.push_back(
        {pair.id, pair.local_candidate_id, pair.remote_candidate_id, pair.nominated, pair.current_rtt_seconds});
  }
  const auto copy = [](const std::vector<datachannel::CandidateStats>& from, std::vector<WebRtcCandidateStats>& to) {
    for (const auto& candidate : from) to.push_back({candidate.id, candidate.type, candidate.protocol});
  };
  copy(stats.local_candidates, report.local_candidates);
  copy(stats.remote_candidates, report.remote_candidates);
  return report;
}

void WebRtcConnection::close() {
  parts_->channel->close();
  parts_->peer->close();
}

}  // namespace lumanor::client_core
