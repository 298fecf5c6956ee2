// The data channel establishment protocol (RFC 8832): DATA_CHANNEL_OPEN and DATA_CHANNEL_ACK, and
// the SCTP payload protocol identifiers of data channels.
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumanor::datachannel {

// RFC 8831 section 8 and RFC 8832 section 8.1.
enum class Ppid : std::uint32_t {
  dcep = 50,
  text = 51,
  binary = 53,
  text_empty = 56,
  binary_empty = 57,
};

// RFC 8832 section 5.1: channel type 0x00 is reliable and ordered.
inline constexpr std::uint8_t channel_reliable_ordered = 0x00;

struct DcepOpen {
  std::uint8_t channel_type = channel_reliable_ordered;
  std::uint16_t priority = 0;
  std::uint32_t reliability = 0;
  std::string label;
  std::string protocol;

  bool operator==(const DcepOpen&) const = default;
};
struct DcepAck {
  bool operator==(const DcepAck&) const = default;
};
using DcepMessage = std::variant<DcepOpen, DcepAck>;

std::string encode_dcep(const DcepMessage& message);

// Nothing for an unknown message type or a truncated message.
std::optional<DcepMessage> decode_dcep(std::string_view bytes);

}  // namespace lumanor::datachannel
