// Writing and reading of the SDP of a data-channel-only session: one "m=application" section
// with "UDP/DTLS/SCTP webrtc-datachannel", ICE credentials, the DTLS fingerprint and setup role,
// the SCTP port, "a=max-message-size" and every candidate (no trickle).
//
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::datachannel {

// RFC 8841: without "a=max-message-size" a peer accepts at least 64 KiB.
inline constexpr std::size_t implied_max_message_size = 65536;
inline constexpr std::uint16_t default_sctp_port = 5000;

struct SdpMedia {
  std::string ice_ufrag;
  std::string ice_pwd;
  std::string fingerprint;  // SHA-256, upper-case hex pairs joined by ':'
  std::string setup;        // "actpass", "active" or "passive"
  std::string mid = "0";
  std::uint16_t sctp_port = default_sctp_port;
  std::size_t max_message_size = implied_max_message_size;  // 0: the peer sets no limit
  std::vector<std::string> candidates;                      // "candidate:..." attribute values
};

std::string write_sdp(const SdpMedia& media, std::uint64_t session_id, bool end_of_candidates);

// Throws Error with the reason when the text is not a usable data-channel description.
SdpMedia read_sdp(std::string_view text);

}  // namespace lumanor::datachannel
