/*
 * Checks encode_dcep against a hand-written byte layout, and checks that decode_dcep gives back
 * what it encoded and returns nothing for truncated or unknown input.
 */
#include "dcep.h"

#include <gtest/gtest.h>

namespace lumanor::datachannel {
namespace {

TEST(DcepTest, OpenIsWrittenInTheLayoutOfTheProtocol) {
  const std::string bytes = encode_dcep(DcepOpen{.label = "ab", .protocol = "p"});
  // Type 3, channel type, two priority bytes, four reliability bytes, label length 2 and protocol
  // length 1, then "ab" and "p"; the explicit 15 keeps the zero bytes.
  const std::string expected{
      "\x03\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x01"
      "abp",
      15};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(encode_dcep(DcepAck{}), std::string(1, '\x02'));
}

TEST(DcepTest, ReadsWhatItWritesAndRefusesTruncatedOrUnknownMessages) {
  const DcepOpen open{
      .channel_type = 0x80, .priority = 256, .reliability = 7, .label = "lumanor.e2e.screen.v1", .protocol = ""};
  EXPECT_EQ(decode_dcep(encode_dcep(open)), DcepMessage{open});
  EXPECT_EQ(decode_dcep(encode_dcep(DcepAck{})), DcepMessage{DcepAck{}});
  const std::string whole = encode_dcep(open);
  EXPECT_FALSE(decode_dcep(whole.substr(0, whole.size() - 1)).has_value());
  // Eleven bytes is one short of the fixed twelve-byte header.
  EXPECT_FALSE(decode_dcep(whole.substr(0, 11)).has_value());
  EXPECT_FALSE(decode_dcep("").has_value());
  // 0x04 is neither the open nor the ack type.
  EXPECT_FALSE(decode_dcep("\x04").has_value());
}

}  // namespace
}  // namespace lumanor::datachannel
