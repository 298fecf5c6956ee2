#include "lumanor/client_core/session/connectivity_report.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "session/webrtc_route_report.h"

namespace lumanor::client_core {
namespace {

using session::rtt_milliseconds;
using session::webrtc_route_report;

TEST(RttMilliseconds, RoundsHalvesAwayFromZeroAndCapsAtTenMinutes) {
  const struct {
    double seconds;
    std::optional<std::uint32_t> milliseconds;
  } cases[] = {
      {0.1234, 123},
      {0.0126, 13},
      {0.0005, 1},
      {0.0, 0},
      {-0.0004, 0},  // rounds to zero, which is not below zero
      {-0.002, std::nullopt},
      {600.0, 600'000},
      {700.0, 600'000},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {1e300, 600'000},
  };
  for (const auto& each : cases) EXPECT_EQ(rtt_milliseconds(each.seconds), each.milliseconds) << each.seconds;
}

WebRtcCandidateStats candidate(std::string id, std::string type, std::string protocol = "udp") {
  return {std::move(id), std::move(type), std::move(protocol)};
}

WebRtcCandidatePairStats pair(std::string id, bool nominated, std::optional<double> rtt = 0.02) {
  return {id, "L" + id, "R" + id, nominated, rtt};
}

struct ReportCase {
  const char* name;
  WebRtcStatsReport stats;
  ConnectivityReport report;
};

TEST(WebRtcRouteReport, ChoosesThePairAndReadsItsCandidates) {
  const ReportCase cases[] = {
      {"selected pair, host to host",
       {"1", {pair("1", true)}, {candidate("L1", "host")}, {candidate("R1", "host")}},
       {"webrtc", "direct", "host", "host", "udp", 20}},
      {"a relay remote candidate makes the route relay",
       {"1", {pair("1", true)}, {candidate("L1", "host")}, {candidate("R1", "relay")}},
       {"webrtc", "relay", "host", "relay", "udp", 20}},
      {"protocol in capitals",
       {"1", {pair("1", true)}, {candidate("L1", "relay", "UDP")}, {candidate("R1", "srflx")}},
       {"webrtc", "relay", "relay", "srflx", "udp", 20}},
      {"a protocol other than udp or tcp is left out",
       {"1", {pair("1", true)}, {candidate("L1", "host", "tls")}, {candidate("R1", "prflx")}},
       {"webrtc", "direct", "host", "prflx", {}, 20}},
      {"the selected pair wins over an earlier nominated one",
       {"2",
        {pair("1", true), pair("2", false)},
        {candidate("L1", "relay"), candidate("L2", "host")},
        {candidate("R2", "host")}},
       {"webrtc", "direct", "host", "host", "udp", 20}},
      {"no selected id: the first nominated pair in report order",
       {"",
        {pair("1", false), pair("2", true, 0.0126), pair("3", true)},
        {candidate("L2", "srflx", "tcp")},
        {candidate("R2", "host")}},
       {"webrtc", "direct", "srflx", "host", "tcp", 13}},
      {"a selected id with no such entry falls back to the nominated pair",
       {"9", {pair("1", true, std::nullopt)}, {candidate("L1", "host")}, {candidate("R1", "host")}},
       {"webrtc", "direct", "host", "host", "udp", {}}},
      {"no selected and no nominated pair",
       {"", {pair("1", false)}, {candidate("L1", "host")}, {}},
       {"webrtc", "unknown", {}, {}, {}, {}}},
      {"an empty report", {}, {"webrtc", "unknown", {}, {}, {}, {}}},
      {"the pair's candidates are missing",
       {"1", {pair("1", true, std::nan(""))}, {}, {}},
       {"webrtc", "direct", {}, {}, {}, {}}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const auto report = webrtc_route_report(each.stats);
    EXPECT_EQ(connectivity_report_to_json(report), connectivity_report_to_json(each.report));
  }
}

TEST(ConnectivityReport, TheRelayReportsOnlyItsRoute) {
  const SessionTransport relay = Relay{"WebRTC negotiation timed out"};
  EXPECT_EQ(connectivity_report_to_json(connectivity_report(relay)),
            connectivity_report_to_json({"encrypted_websocket_relay", "relay", {}, {}, {}, {}}));
  EXPECT_EQ(transport_label(relay), "encrypted WebSocket relay fallback");
}

}  // namespace
}  // namespace lumanor::client_core
