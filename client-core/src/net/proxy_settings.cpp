#include "net/proxy_settings.h"

#include <cstdlib>

#include <boost/asio/ip/address.hpp>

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
  return host == name || (host.size() > name.size() && host.ends_with(name) && host[host.size() - name.size() - 1] == '.');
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

std::optional<Endpoint> proxy_for(const Endpoint& server, const EnvironmentLookup& environment) {
  if (!server.tls) return std::nullopt;
  const auto setting = first_set(environment, {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"});
  if (!setting) return std::nullopt;
  if (const auto no_proxy = first_set(environment, {"NO_PROXY", "no_proxy"});
      no_proxy && proxy_exempts(no_proxy->second, server.host)) {
    return std::nullopt;
  }

  const auto& [name, value] = *setting;
  const auto has_scheme = value.find("://") != std::string::npos;
  if (has_scheme && !value.starts_with("http://")) {
    throw Error(std::string("unsupported proxy scheme in ") + name + ": only http:// proxies are supported");
  }
  auto proxy = parse_endpoint(has_scheme ? value : "http://" + value);
  if (!proxy) {
    throw Error(std::string("invalid proxy URL in ") + name + ": it needs a host, an optional port and no user information");
  }
  return proxy;
}

}  // namespace lumanor::client_core::net
