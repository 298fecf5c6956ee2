#include "lumanor/client_core/plane/api_client.h"

#include <gtest/gtest.h>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

std::string refusal(std::string_view base) {
  try {
    ApiClient client(base);
  } catch (const Error& error) {
    return error.message();
  }
  return "accepted";
}

TEST(ApiClient, KeepsAcceptedBasesWithoutTrailingSlashes) {
  struct Case {
    std::string_view given, stored, host, prefix;
  };
  const Case cases[] = {
      {"https://plane.example.com", "https://plane.example.com", "plane.example.com", ""},
      {"https://plane.example.com///", "https://plane.example.com", "plane.example.com", ""},
      {"https://plane.example.com/api/", "https://plane.example.com/api", "plane.example.com", "/api"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443", "127.0.0.1", ""},
      {"http://localhost:8080", "http://localhost:8080", "localhost", ""},
      {"http://127.0.0.1", "http://127.0.0.1", "127.0.0.1", ""},
      {"http://[::1]:9000/", "http://[::1]:9000", "::1", ""},
  };
  for (const auto& c : cases) {
    const ApiClient client(c.given);
    EXPECT_EQ(client.base_url(), c.stored) << c.given;
    EXPECT_EQ(client.endpoint().host, c.host) << c.given;
    EXPECT_EQ(client.endpoint().path_prefix, c.prefix) << c.given;
  }
}

TEST(ApiClient, RefusesPlainHttpExceptToTheLoopbackHostItDials) {
  for (const auto base : {"", "/", "///", "http://localhost.example.net", "http://127.0.0.10", "http://example.com",
                          "HTTPS://plane.example.com", "Http://localhost", "ftp://localhost", "localhost:8080",
                          // Looks like loopback as text, but the connection would go to remote.example.
                          "http://127.0.0.1:1@remote.example/", "http://localhost@remote.example",
                          "http://[::1]@remote.example", "http://localhost:port"}) {
    EXPECT_EQ(refusal(base), HTTPS_REQUIRED) << base;
  }
}

TEST(ApiClient, RefusesHttpsBasesWithUserInformation) {
  EXPECT_EQ(refusal("https://user:secret@plane.example.com"),
            "invalid control-plane base URL: it needs a host, an optional port and no user information");
  EXPECT_EQ(refusal("https://:443"), refusal("https://user:secret@plane.example.com"));
}

}  // namespace
}  // namespace lumanor::client_core
