#include "sctp_packet.h"

#include <string>

#include <gtest/gtest.h>

namespace lumanor::datachannel {
namespace {

// A packet: the 12-byte common header, then chunks given as (type, value length); each chunk is
// padded to four bytes.
std::string packet(std::initializer_list<std::pair<unsigned char, std::size_t>> chunks) {
  std::string bytes(12, '\0');
  for (const auto& [type, value] : chunks) {
    const std::size_t length = 4 + value;
    bytes += static_cast<char>(type);
    bytes += '\0';
    bytes += static_cast<char>(length >> 8);
    bytes += static_cast<char>(length & 0xff);
    bytes.append(value + ((4 - length % 4) % 4), 'x');
  }
  return bytes;
}

TEST(SctpPacketTest, OwesAnAcknowledgementOnlyForDataOrWhatCannotBeRead) {
  constexpr unsigned char data = 0, sack = 3, heartbeat_ack = 5, i_data = 64, forward_tsn = 192;
  const struct {
    const char* name;
    std::string bytes;
    bool owed;
  } cases[] = {
      {"a SACK alone", packet({{sack, 13}}), false},
      {"a heartbeat answer", packet({{heartbeat_ack, 40}}), false},
      {"DATA", packet({{data, 1000}}), true},
      {"DATA behind a SACK", packet({{sack, 13}, {data, 3}}), true},
      {"I-DATA", packet({{i_data, 20}}), true},
      {"a forward-TSN", packet({{forward_tsn, 4}}), true},
      {"a chunk longer than the packet", packet({{sack, 13}}).substr(0, 20), true},
      {"a chunk whose length is below its header", packet({{sack, 0}}).replace(15, 1, 1, '\x02'), true},
      {"no whole common header", std::string(8, '\0'), true},
  };
  for (const auto& c : cases) EXPECT_EQ(may_owe_acknowledgement(c.bytes), c.owed) << c.name;
}

}  // namespace
}  // namespace lumanor::datachannel
