/*
 * Checks parse_ice_server_url on each URL form. A missing port defaults to 3478 for stun and turn
 * and to 5349 for turns. A missing transport defaults to udp for stun and turn and to tcp for
 * turns. Bracketed IPv6 hosts come back without their brackets. Anything unreadable throws Error.
 */
#include "ice_server_url.h"

#include <gtest/gtest.h>

#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

TEST(IceServerUrlTest, ReadsEveryFormACredentialMayCarry) {
  struct Case {
    const char* url;
    IceServerUrl expected;
  };
  const Case cases[] = {
      {"stun:stun.example.org", {IceUrlScheme::stun, "stun.example.org", 3478, IceUrlTransport::udp}},
      {"stun:192.0.2.1:19302", {IceUrlScheme::stun, "192.0.2.1", 19302, IceUrlTransport::udp}},
      {"turn:turn.example.org:3479?transport=udp",
       {IceUrlScheme::turn, "turn.example.org", 3479, IceUrlTransport::udp}},
      {"turn:turn.example.org?transport=tcp", {IceUrlScheme::turn, "turn.example.org", 3478, IceUrlTransport::tcp}},
      {"turns:turn.example.org", {IceUrlScheme::turns, "turn.example.org", 5349, IceUrlTransport::tcp}},
      {"turns:turn.example.org:443?transport=tcp",
       {IceUrlScheme::turns, "turn.example.org", 443, IceUrlTransport::tcp}},
      {"turn:[2001:db8::1]:3478", {IceUrlScheme::turn, "2001:db8::1", 3478, IceUrlTransport::udp}},
      {"turn:[2001:db8::1]", {IceUrlScheme::turn, "2001:db8::1", 3478, IceUrlTransport::udp}},
  };
  // The URL is streamed with each failure, so the failing case is named.
  for (const auto& c : cases) EXPECT_EQ(parse_ice_server_url(c.url), c.expected) << c.url;
}

TEST(IceServerUrlTest, RefusesWhatItCannotRead) {
  // The refused forms include ports 0 and 65536, a non-digit port, any transport query on stun or
  // udp on turns, unknown query keys, an unclosed or trailing bracket, and user info before the
  // host.
  for (const char* url :
       {"", "turn.example.org", "http://turn.example.org", "turn:", "turn::3478", "turn:host:0", "turn:host:65536",
        "turn:host:12ab", "turn:host:", "stun:host?transport=udp", "turns:host?transport=udp", "turn:host?foo=bar",
        "turn:[2001:db8::1", "turn:[::1]x", "turn:user@host"}) {
    EXPECT_THROW(parse_ice_server_url(url), Error) << url;
  }
}

}  // namespace
}  // namespace lumanor::datachannel
