/*
 * Parses one ICE server URL into scheme, host, port and transport, throwing Error through refuse()
 * at the first fault. The scheme is read first, then any query is split off, then host and port
 * are separated, and a missing port takes the scheme's default.
 */
#include "ice_server_url.h"

#include <charconv>

#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

// RFC 7064 and RFC 7065 default ports.
constexpr std::uint16_t default_port = 3478;
constexpr std::uint16_t default_tls_port = 5349;

// Never returns, so no check after a call to it needs an else.
[[noreturn]] void refuse(std::string_view url, std::string_view why) {
  throw Error("invalid ICE server URL \"" + std::string(url) + "\": " + std::string(why));
}

std::uint16_t read_port(std::string_view url, std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses trailing text such as "3478x", and 0 or anything above 65535 is refused.
  if (error != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) refuse(url, "bad port");
  return static_cast<std::uint16_t>(value);
}

}  // namespace

IceServerUrl parse_ice_server_url(std::string_view url) {
  IceServerUrl out;
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) refuse(url, "no scheme");
  const std::string_view scheme = url.substr(0, colon);
  if (scheme == "stun") {
    out.scheme = IceUrlScheme::stun;
  } else if (scheme == "turn") {
    out.scheme = IceUrlScheme::turn;
  } else if (scheme == "turns") {
    out.scheme = IceUrlScheme::turns;
    // A turns URL is TCP from the start, so "?transport=udp" on it falls through to "unsupported
    // query".
    out.transport = IceUrlTransport::tcp;
  } else {
    refuse(url, "unknown scheme");
  }
  std::string_view rest = url.substr(colon + 1);

  // The query is cut off before host and port are read, so "turn:h:3478?transport=tcp" leaves rest
  // as "h:3478".
  const auto query = rest.find('?');
  if (query != std::string_view::npos) {
    const std::string_view parameter = rest.substr(query + 1);
    rest = rest.substr(0, query);
    if (out.scheme == IceUrlScheme::stun) refuse(url, "stun URLs take no transport");
    if (parameter == "transport=udp" && out.scheme == IceUrlScheme::turn) {
      out.transport = IceUrlTransport::udp;
    } else if (parameter == "transport=tcp") {
      out.transport = IceUrlTransport::tcp;
    } else {
      refuse(url, "unsupported query");
    }
  }

  std::string_view port_text;
  // "[::1]:3479" gives host "::1" and port 3479; "[]" gives an empty host, which is refused below.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) refuse(url, "unclosed IPv6 address");
    out.host = std::string(rest.substr(1, close - 1));
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) refuse(url, "text after the IPv6 address");
      port_text = after.substr(1);
      if (port_text.empty()) refuse(url, "bad port");
    }
  } else {
    // An unbracketed IPv6 address such as "::1" splits at its first colon into an empty host,
    // refused as "no host".
    const auto port_colon = rest.find(':');
    out.host = std::string(rest.substr(0, port_colon));
    if (port_colon != std::string_view::npos) {
      port_text = rest.substr(port_colon + 1);
      if (port_text.empty()) refuse(url, "bad port");
    }
  }
  if (out.host.empty()) refuse(url, "no host");
  if (out.host.find_first_of("/@ ") != std::string::npos) refuse(url, "bad host");
  out.port = port_text.empty() ? (out.scheme == IceUrlScheme::turns ? default_tls_port : default_port)
                               : read_port(url, port_text);
  return out;
}

}  // namespace lumanor::datachannel
