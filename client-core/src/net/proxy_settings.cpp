#include "net/proxy_settings.h"

#include <algorithm>
#include <cstdlib>

#include <boost/asio/ip/address.hpp>
#include <openssl/evp.h>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core::net {
namespace {

std::optional<std::pair<const char*, std::string>> first_set(const EnvironmentLookup& environment,
                                                             std::initializer_list<const char*> names) {
  for (const char* name : names) {
    auto value = environment(name);
    if (value && !value->empty()) return std::pair{name, std::move(*value)};
  }
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  const auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool same_address(std::string_view a, std::string_view b) {
  boost::system::error_code error_a, error_b;
  const auto address_a = boost::asio::ip::make_address(std::string(a), error_a);
  const auto address_b = boost::asio::ip::make_address(std::string(b), error_b);
  return !error_a && !error_b && address_a == address_b;
}

bool entry_exempts(std::string_view entry, const std::string& host) {
  if (entry.starts_with("[") && entry.ends_with("]")) entry = entry.substr(1, entry.size() - 2);
  if (same_address(entry, host)) return true;
  if (entry.starts_with(".")) entry.remove_prefix(1);
  if (entry.empty()) return false;
  const auto name = lower_case(entry);
  return host == name ||
         (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
}

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Appends the percent-decoded `text`; false for a broken escape.
bool append_decoded(std::string_view text, protocol::SecretBytes& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(static_cast<std::uint8_t>(text[i]));
      continue;
    }
    const auto high = i + 1 < text.size() ? hex_digit(text[i + 1]) : std::nullopt;
    const auto low = i + 2 < text.size() ? hex_digit(text[i + 2]) : std::nullopt;
    if (!high || !low) return false;
    out.push_back(static_cast<std::uint8_t>(*high * 16 + *low));
    i += 2;
  }
  return true;
}

// "Basic " and the base64 of the decoded user:password; every intermediate copy is wiped.
protocol::SecretBytes basic_authorization(std::string_view user_information, const char* variable) {
  const auto colon = user_information.find(':');
  const auto user = user_information.substr(0, colon);
  const auto password = colon == std::string_view::npos ? std::string_view{} : user_information.substr(colon + 1);
  protocol::SecretBytes pair;
  pair.reserve(user_information.size() + 1);
  const bool decoded = append_decoded(user, pair);
  const bool user_has_colon = std::find(pair.begin(), pair.end(), ':') != pair.end();
  pair.push_back(':');
  if (!decoded || user_has_colon || !append_decoded(password, pair)) {
    throw Error(std::string("invalid proxy credentials in ") + variable +
                ": they must be a percent-encoded user:password");
  }
  constexpr std::string_view scheme = "Basic ";
  protocol::SecretBytes authorization(scheme.size() + 4 * ((pair.size() + 2) / 3) + 1);
  std::copy(scheme.begin(), scheme.end(), authorization.begin());
  const auto written =
      EVP_EncodeBlock(authorization.data() + scheme.size(), pair.data(), static_cast<int>(pair.size()));
  authorization.resize(scheme.size() + static_cast<std::size_t>(written));  // drops the terminating NUL
  return authorization;
}

// Reads one proxy setting; throws Error naming `variable` for one that cannot be used.
Proxy parse_proxy(std::string_view value, const char* variable) {
  std::string_view scheme = "http";
  if (const auto separator = value.find("://"); separator != std::string_view::npos) {
    scheme = value.substr(0, separator);
    if (scheme != "http" && scheme != "https") {
      throw Error(std::string("unsupported proxy scheme in ") + variable +
                  ": only http:// and https:// proxies are supported");
    }
    value.remove_prefix(separator + 3);
  }
  auto authority = value.substr(0, value.find_first_of("/?#"));
  const auto at = authority.rfind('@');
  protocol::SecretBytes authorization;
  if (at != std::string_view::npos) {
    if (at != 0) authorization = basic_authorization(authority.substr(0, at), variable);
    authority.remove_prefix(at + 1);
  }
  auto endpoint = parse_endpoint(std::string(scheme) + "://" + std::string(authority));
  if (!endpoint)
    throw Error(std::string("invalid proxy URL in ") + variable + ": it needs a host and an optional port");
  return Proxy{std::move(*endpoint), variable, std::move(authorization)};
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool proxy_exempts(std::string_view no_proxy, std::string_view host) {
  const auto wanted = lower_case(host);
  while (!no_proxy.empty()) {
    const auto comma = no_proxy.find(',');
    const auto entry = trimmed(no_proxy.substr(0, comma));
    if (entry == "*" || entry_exempts(entry, wanted)) return true;
    no_proxy = comma == std::string_view::npos ? std::string_view{} : no_proxy.substr(comma + 1);
  }
  return false;
}

std::optional<Proxy> proxy_for(const Endpoint& server, const EnvironmentLookup& environment) {
  if (!server.tls) return std::nullopt;
  auto setting = first_set(environment, {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"});
  if (!setting) return std::nullopt;
  if (const auto no_proxy = first_set(environment, {"NO_PROXY", "no_proxy"});
      no_proxy && proxy_exempts(no_proxy->second, server.host)) {
    return std::nullopt;
  }

  auto& [name, value] = *setting;
  // The value may hold a password: wipe this copy whether or not it parses.
  struct Wipe {
    std::string& text;
    ~Wipe() { protocol::secure_wipe(text.data(), text.size()); }
  } wipe{value};
  return parse_proxy(value, name);
}

}  // namespace lumanor::client_core::net
