/*
 * Encodes and decodes the two channel establishment messages as big-endian byte strings. An
 * acknowledgement is a single type byte; an open message is a twelve-byte fixed header followed by
 * the label and the protocol text. Both directions share the put and get byte helpers, and
 * decoding returns nothing rather than reading past the input.
 */
#include "dcep.h"

namespace lumanor::datachannel {
namespace {

// RFC 8832 section 8.2.1: message types.
constexpr std::uint8_t type_ack = 0x02;
constexpr std::uint8_t type_open = 0x03;
constexpr std::size_t open_header_size = 12;

// Appends the low `bytes` bytes of value, most significant first; value 0x0102 with bytes 2
// appends 0x01 and then 0x02.
void put(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
}

// Reads count bytes starting at offset as a big-endian number. The caller must have checked that
// they lie inside bytes, and count must be at most 4.
std::uint32_t get(std::string_view bytes, std::size_t offset, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

}  // namespace

std::string encode_dcep(const DcepMessage& message) {
  std::string out;
  if (std::holds_alternative<DcepAck>(message)) {
    put(out, type_ack, 1);
    return out;
  }
  const auto& open = std::get<DcepOpen>(message);
  put(out, type_open, 1);
  put(out, open.channel_type, 1);
  put(out, open.priority, 2);
  put(out, open.reliability, 4);
  put(out, open.label.size(), 2);
  put(out, open.protocol.size(), 2);
  out += open.label;
  out += open.protocol;
  return out;
}

std::optional<DcepMessage> decode_dcep(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto type = static_cast<std::uint8_t>(bytes[0]);
  if (type == type_ack) return DcepAck{};
  // An acknowledgement is accepted at any length. An open message shorter than its header is
  // refused before any of its fields is read.
  if (type != type_open || bytes.size() < open_header_size) return std::nullopt;
  DcepOpen open;
  open.channel_type = static_cast<std::uint8_t>(bytes[1]);
  open.priority = static_cast<std::uint16_t>(get(bytes, 2, 2));
  open.reliability = get(bytes, 4, 4);
  const std::size_t label_length = get(bytes, 8, 2);
  const std::size_t protocol_length = get(bytes, 10, 2);
  // The lengths come from the message itself, so their sum is checked against what arrived: a
  // label length of 5 with a protocol length of 0 needs at least 17 bytes.
  if (bytes.size() < open_header_size + label_length + protocol_length) return std::nullopt;
  open.label = std::string(bytes.substr(open_header_size, label_length));
  open.protocol = std::string(bytes.substr(open_header_size + label_length, protocol_length));
  return open;
}

}  // namespace lumanor::datachannel
