#include "sdp.h"

#include <gtest/gtest.h>

#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

constexpr const char* fingerprint =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";

// The shape of a description from another stack: two sections, session-level attributes, a
// fingerprint in lower case next to one of another algorithm, no a=max-message-size.
constexpr const char* foreign =
    "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n"
    "a=ice-ufrag:sess\r\na=ice-pwd:sessionpassword1234567\r\n"
    "m=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=mid:audio\r\na=candidate:9 1 udp 1 10.0.0.9 9 typ host\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:data\r\n"
    "a=ice-ufrag:media\r\n"
    "a=fingerprint:sha-1 00:11\r\n"
    "a=fingerprint:sha-256 "
    "ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89\r\n"
    "a=setup:actpass\r\na=sctp-port:5001\r\n"
    "a=candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host\r\n";

TEST(SdpTest, WhatWeWriteReadsBack) {
  SdpMedia media;
  media.ice_ufrag = "uf";
  media.ice_pwd = "passwordpasswordpassword";
  media.fingerprint = fingerprint;
  media.setup = "actpass";
  media.max_message_size = 1048576;
  media.candidates = {"candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host"};
  const std::string text = write_sdp(media, 42, true);
  EXPECT_NE(text.find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"), std::string::npos);
  EXPECT_NE(text.find("a=end-of-candidates\r\n"), std::string::npos);
  const SdpMedia read = read_sdp(text);
  EXPECT_EQ(read.ice_ufrag, media.ice_ufrag);
  EXPECT_EQ(read.ice_pwd, media.ice_pwd);
  EXPECT_EQ(read.fingerprint, media.fingerprint);
  EXPECT_EQ(read.setup, media.setup);
  EXPECT_EQ(read.sctp_port, 5000);
  EXPECT_EQ(read.max_message_size, 1048576u);
  EXPECT_EQ(read.candidates, media.candidates);
}

TEST(SdpTest, ReadsAnotherStacksDescription) {
  const SdpMedia read = read_sdp(foreign);
  EXPECT_EQ(read.ice_ufrag, "media");                 // the section overrides the session
  EXPECT_EQ(read.ice_pwd, "sessionpassword1234567");  // the session fills in
  EXPECT_EQ(read.fingerprint, fingerprint);
  EXPECT_EQ(read.mid, "data");
  EXPECT_EQ(read.sctp_port, 5001);
  EXPECT_EQ(read.max_message_size, implied_max_message_size);
  EXPECT_EQ(read.candidates, std::vector<std::string>{"candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host"});
}

TEST(SdpTest, ReadsThePreStandardSctpForm) {
  const std::string text =
      std::string(foreign).replace(std::string(foreign).find("UDP/DTLS/SCTP webrtc-datachannel"), 32, "DTLS/SCTP 5002");
  EXPECT_EQ(read_sdp(text.substr(0, text.find("a=sctp-port"))).sctp_port, 5002);
}

TEST(SdpTest, RefusesDescriptionsWithoutWhatTheChannelNeeds) {
  const std::string base = foreign;
  const auto without = [&](const std::string& line) { return std::string(base).erase(base.find(line), line.size()); };
  const std::string cases[] = {
      "v=0\r\nm=audio 9 RTP/AVP 0\r\n",
      std::string(base).replace(base.find("m=application 9"), 15, "m=application 0"),
      without("a=fingerprint:sha-256 "
              "ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:01:23:45:67:89\r\n"),
      without("a=ice-pwd:sessionpassword1234567\r\n"),
      std::string(base) + "a=max-message-size:lots\r\n",
      std::string(base) + "a=sctp-port:70000\r\n",
  };
  for (const auto& text : cases) EXPECT_THROW(read_sdp(text), Error) << text;
}

}  // namespace
}  // namespace lumanor::datachannel
