// Reading of one ICE server URL: "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]" and
// "turns:host[:port][?transport=tcp]", with IPv6 hosts in brackets.
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumanor::datachannel {

enum class IceUrlScheme { stun, turn, turns };
enum class IceUrlTransport { udp, tcp };

struct IceServerUrl {
  IceUrlScheme scheme = IceUrlScheme::stun;
  std::string host;
  std::uint16_t port = 0;
  IceUrlTransport transport = IceUrlTransport::udp;

  bool operator==(const IceServerUrl&) const = default;
};

// Throws Error naming the URL when it cannot be read.
IceServerUrl parse_ice_server_url(std::string_view url);

}  // namespace lumanor::datachannel
