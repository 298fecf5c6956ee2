#include "lumanor/client_core/plane/endpoint.h"

#include <gtest/gtest.h>

namespace lumanor::client_core {
namespace {

TEST(Endpoint, ParsesTheHostThatIsDialled) {
  struct Case {
    std::string_view url;
    bool tls;
    std::string_view host, port, prefix, host_header;
    bool loopback;
  };
  const Case cases[] = {
      {"https://plane.example.com", true, "plane.example.com", "443", "", "plane.example.com", false},
      {"http://127.0.0.1:8080/api", false, "127.0.0.1", "8080", "/api", "127.0.0.1:8080", true},
      {"http://[::1]:9/", false, "::1", "9", "/", "[::1]:9", true},
      {"wss://localhost", true, "localhost", "443", "", "localhost", true},
      {"ws://127.0.0.10?x", false, "127.0.0.10", "80", "?x", "127.0.0.10", false},
  };
  for (const auto& c : cases) {
    const auto endpoint = parse_endpoint(c.url);
    ASSERT_TRUE(endpoint) << c.url;
    EXPECT_EQ(endpoint->tls, c.tls) << c.url;
    EXPECT_EQ(endpoint->host, c.host) << c.url;
    EXPECT_EQ(endpoint->port, c.port) << c.url;
    EXPECT_EQ(endpoint->path_prefix, c.prefix) << c.url;
    EXPECT_EQ(endpoint->host_header(), c.host_header) << c.url;
    EXPECT_EQ(endpoint->is_loopback(), c.loopback) << c.url;
  }
}

TEST(Endpoint, RefusesUrlsWhoseHostIsAmbiguous) {
  for (const auto url :
       {"http://127.0.0.1:1@remote.example/", "https://user@host", "HTTPS://host", "ftp://host", "https://",
        "https://:443", "http://[::1", "http://[::1]x", "http://host:99999", "http://host:", "http://host:8a"}) {
    EXPECT_FALSE(parse_endpoint(url)) << url;
  }
}

}  // namespace
}  // namespace lumanor::client_core
