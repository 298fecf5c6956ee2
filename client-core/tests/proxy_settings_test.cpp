#include "net/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core::net {
namespace {

EnvironmentLookup environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

Endpoint server(std::string_view url) { return parse_endpoint(url).value(); }

std::string proxy_host(std::string_view url, std::map<std::string, std::string> variables) {
  const auto proxy = proxy_for(server(url), environment(std::move(variables)));
  return proxy ? proxy->endpoint.host + ":" + proxy->endpoint.port : "direct";
}

TEST(ProxySettings, PicksTheFirstSetVariableForTlsServersOnly) {
  struct Case {
    std::string_view url;
    std::map<std::string, std::string> variables;
    std::string_view route;
  };
  const Case cases[] = {
      {"https://plane.example.com", {}, "direct"},
      {"https://plane.example.com", {{"HTTPS_PROXY", "http://p1:3128"}, {"ALL_PROXY", "http://p2:1"}}, "p1:3128"},
      {"https://plane.example.com", {{"https_proxy", "p1:8080"}}, "p1:8080"},
      {"https://plane.example.com", {{"HTTPS_PROXY", ""}, {"all_proxy", "http://p2"}}, "p2:80"},
      {"https://127.0.0.1:8443", {{"HTTPS_PROXY", "http://[::1]:3128/"}}, "::1:3128"},
      {"http://127.0.0.1:8080", {{"HTTPS_PROXY", "http://p1:3128"}, {"ALL_PROXY", "http://p2:1"}}, "direct"},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_host(c.url, c.variables), c.route) << c.url;
}

TEST(ProxySettings, NoProxyExemptsHostsAndTheirSubdomains) {
  struct Case {
    std::string_view no_proxy, host;
    bool exempt;
  };
  const Case cases[] = {
      {"*", "plane.example.com", true},
      {"example.com", "plane.example.com", true},
      {".example.com", "plane.example.com", true},
      {"example.com", "example.com", true},
      {"EXAMPLE.com", "Plane.Example.COM", true},
      {"other.org, example.com ", "plane.example.com", true},
      {"ample.com", "plane.example.com", false},
      {"plane.example.com", "example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"[::1]", "::1", true},
      {"0:0:0:0:0:0:0:1", "::1", true},
      {"127.0.0.1", "127.0.0.10", false},
      {"", "plane.example.com", false},
      {",,", "plane.example.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_exempts(c.no_proxy, c.host), c.exempt) << c.no_proxy << " / " << c.host;
  EXPECT_EQ(proxy_host("https://plane.example.com", {{"HTTPS_PROXY", "p1:1"}, {"no_proxy", "example.com"}}), "direct");
  EXPECT_EQ(proxy_host("https://plane.example.com", {{"HTTPS_PROXY", "p1:1"}, {"NO_PROXY", ""}, {"no_proxy", "*"}}),
            "direct");
}

TEST(ProxySettings, ReadsSchemeAndPercentEncodedCredentials) {
  struct Case {
    std::string_view value;
    std::string_view route;          // tls, host and port
    std::string_view authorization;  // the Proxy-Authorization value, empty without credentials
  };
  const Case cases[] = {
      {"http://p1:3128", "http p1:3128", ""},
      {"https://p1", "https p1:443", ""},
      {"https://[::1]:8443/", "https ::1:8443", ""},
      {"http://user:pass@p1:3128", "http p1:3128", "Basic dXNlcjpwYXNz"},
      {"user:pass@p1:3128", "http p1:3128", "Basic dXNlcjpwYXNz"},
      // "me@home" and "p@ss:w rd/" percent-encoded; the last "@" ends the user information.
      {"https://me%40home:p%40ss%3aw%20rd%2F@p1", "https p1:443", "Basic bWVAaG9tZTpwQHNzOncgcmQv"},
      {"http://p@ss@p1:1", "http p1:1", "Basic cEBzczo="},
      {"http://user@p1:1", "http p1:1", "Basic dXNlcjo="},
      {"http://@p1:1", "http p1:1", ""},
  };
  for (const auto& c : cases) {
    const auto proxy =
        proxy_for(server("https://plane.example.com"), environment({{"https_proxy", std::string(c.value)}}));
    ASSERT_TRUE(proxy) << c.value;
    EXPECT_EQ((proxy->endpoint.tls ? "https " : "http ") + proxy->endpoint.host + ":" + proxy->endpoint.port, c.route);
    EXPECT_EQ(std::string(proxy->authorization.begin(), proxy->authorization.end()), c.authorization) << c.value;
    EXPECT_EQ(proxy->variable, "https_proxy");
  }
}

TEST(ProxySettings, RefusesProxiesItCannotUseWithoutShowingTheirValue) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"socks5://p1:1080", "unsupported proxy scheme in HTTPS_PROXY: only http:// and https:// proxies are supported"},
      {"HTTP://p1:3128", "unsupported proxy scheme in HTTPS_PROXY: only http:// and https:// proxies are supported"},
      {"http://secret:secret@p1:99999", "invalid proxy URL in HTTPS_PROXY: it needs a host and an optional port"},
      {"http://secret:secret@", "invalid proxy URL in HTTPS_PROXY: it needs a host and an optional port"},
      {"http://user:secret%zz@p1:3128",
       "invalid proxy credentials in HTTPS_PROXY: they must be a percent-encoded user:password"},
      {"http://user:secret%4@p1:3128",
       "invalid proxy credentials in HTTPS_PROXY: they must be a percent-encoded user:password"},
      // A user name may not hold a colon: the header could not tell it from the password's start.
      {"http://us%3Aer:secret@p1:3128",
       "invalid proxy credentials in HTTPS_PROXY: they must be a percent-encoded user:password"},
  };
  for (const auto& [value, text] : cases) {
    try {
      proxy_for(server("https://plane.example.com"), environment({{"HTTPS_PROXY", std::string(value)}}));
      ADD_FAILURE() << value;
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), text);
    }
  }
}

}  // namespace
}  // namespace lumanor::client_core::net
