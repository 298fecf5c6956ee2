// The control plane over TLS, directly and through a real proxy's CONNECT tunnel (plain or over
// TLS, with or without credentials), and the proxy rules of a loopback development plane.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/test_support/suite_shared.h"
#include "plane_client.h"
#include "tinyproxy.h"
#include "tls_front.h"

namespace lumanor::client_core {
namespace {

using test_support::LocalPlane;
using namespace testing;

// Each test runs in a process of its own, so the environment it sets is its own too.
void set_proxy_environment(std::initializer_list<std::pair<const char*, std::string>> variables) {
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"}) {
    ::unsetenv(name);
  }
  for (const auto& [name, value] : variables) ::setenv(name, value.c_str(), 1);
}

class TlsPlane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plane_.make(test_support::LocalPlaneOptions{.tls = true}); }
  static void TearDownTestSuite() { plane_.reset(); }
  void SetUp() override { ::setenv("SSL_CERT_FILE", plane_->ca_file().c_str(), 1); }

  // Registers and sends a heartbeat through a client built now, under the current environment.
  void register_and_heartbeat() {
    const ApiClient client(plane_->base_url());
    const auto agent = registered_device(client, "Front desk");
    EXPECT_EQ(run_awaitable(heartbeat(client, agent))["ok"], true);
  }

  std::string connect_line() const { return "CONNECT 127.0.0.1:" + std::to_string(plane_->port()) + " HTTP/1.1"; }

  static inline test_support::SuiteShared<LocalPlane> plane_;
};

TEST_F(TlsPlane, SpeaksToAPlaneItsCaVouchesFor) {
  set_proxy_environment({});
  register_and_heartbeat();
  EXPECT_TRUE(plane_->base_url().starts_with("https://"));
}

TEST_F(TlsPlane, RefusesAPlaneNoTrustedAuthorityVouchesFor) {
  set_proxy_environment({});
  ::setenv("SSL_CERT_FILE", "/dev/null", 1);
  const ApiClient client(plane_->base_url());
  EXPECT_EQ(awaited_failure(register_device(client, new_identity(), "Front desk", "linux")),
            "error sending request for url (" + plane_->base_url() +
                "/v1/devices/register): TLS handshake with 127.0.0.1 failed: certificate verify failed (SSL routines)");
}

TEST_F(TlsPlane, TunnelsThroughTheHttpsProxy) {
  const Tinyproxy proxy;
  set_proxy_environment({{"https_proxy", proxy.url()}, {"ALL_PROXY", "http://127.0.0.1:1"}});
  register_and_heartbeat();
  EXPECT_NE(proxy.log().find(connect_line()), std::string::npos) << proxy.log();
}

TEST_F(TlsPlane, FallsBackToTheAllProxy) {
  const Tinyproxy proxy;
  set_proxy_environment({{"all_proxy", proxy.url()}});
  register_and_heartbeat();
  EXPECT_NE(proxy.log().find(connect_line()), std::string::npos) << proxy.log();
}

TEST_F(TlsPlane, GoesDirectToHostsNoProxyExempts) {
  const Tinyproxy proxy;
  set_proxy_environment({{"HTTPS_PROXY", proxy.url()}, {"no_proxy", "example.org, 127.0.0.1"}});
  register_and_heartbeat();
  EXPECT_EQ(proxy.log().find("CONNECT 127.0.0.1"), std::string::npos) << proxy.log();
}

TEST_F(TlsPlane, SendsTheProxyCredentialsAndNamesTheVariableWhenRefused) {
  const Tinyproxy proxy("BasicAuth user pass");
  const auto at_proxy = "@127.0.0.1:" + std::to_string(proxy.port());
  const auto failed = "error sending request for url (" + plane_->base_url() + "/v1/devices/register): ";
  const std::pair<std::string, std::string> cases[] = {
      {"http://us%65r:pass" + at_proxy, "succeeded"},
      {"http://user:wrong" + at_proxy, failed + "proxy refused the credentials given in HTTPS_PROXY: 401 Unauthorized"},
      {proxy.url(),
       failed + "proxy asks for credentials, which HTTPS_PROXY does not give: 407 Proxy Authentication Required"},
  };
  for (const auto& [setting, outcome] : cases) {
    set_proxy_environment({{"HTTPS_PROXY", setting}});
    const ApiClient client(plane_->base_url());
    EXPECT_EQ(awaited_failure(register_device(client, new_identity(), "Front desk", "linux")), outcome) << setting;
  }
}

// The test CA's server certificate names 127.0.0.1, ::1 and localhost: a TLS front serving it
// stands in for an https proxy.
class HttpsProxy : public TlsPlane {
 protected:
  std::filesystem::path test_ca_file(const char* name) const { return plane_->ca_file().parent_path() / name; }
};

TEST_F(HttpsProxy, TunnelsInsideTlsToTheProxyWithItsName) {
  const Tinyproxy proxy("BasicAuth user pass");
  const TlsFront front("127.0.0.1", proxy.port(), test_ca_file("server.pem"), test_ca_file("server-key.pem"));
  set_proxy_environment({{"HTTPS_PROXY", "https://user:pass@localhost:" + std::to_string(front.port())}});
  register_and_heartbeat();
  EXPECT_THAT(front.server_names(), ::testing::Each(::testing::Eq("localhost")));
  EXPECT_NE(proxy.log().find(connect_line()), std::string::npos) << proxy.log();
}

TEST_F(HttpsProxy, RefusesAProxyWhoseCertificateNamesAnotherHost) {
  const Tinyproxy proxy;
  const TlsFront front("127.0.0.2", proxy.port(), test_ca_file("server.pem"), test_ca_file("server-key.pem"));
  set_proxy_environment({{"HTTPS_PROXY", "https://127.0.0.2:" + std::to_string(front.port())}});
  const ApiClient client(plane_->base_url());
  EXPECT_EQ(awaited_failure(register_device(client, new_identity(), "Front desk", "linux")),
            "error sending request for url (" + plane_->base_url() +
                "/v1/devices/register): TLS handshake with the proxy 127.0.0.2 failed: certificate verify failed (SSL "
                "routines)");
  EXPECT_EQ(proxy.log().find(connect_line()), std::string::npos) << proxy.log();
}

TEST_F(TlsPlane, ReportsAProxyThatDoesNotAnswer) {
  const auto port = std::to_string(unused_loopback_port());
  set_proxy_environment({{"HTTPS_PROXY", "http://127.0.0.1:" + port}});
  const ApiClient client(plane_->base_url());
  EXPECT_EQ(awaited_failure(register_device(client, new_identity(), "Front desk", "linux")),
            "error sending request for url (" + plane_->base_url() +
                "/v1/devices/register): connecting to 127.0.0.1:" + port + " failed: Connection refused");
}

TEST(LoopbackPlane, NeverUsesAProxy) {
  set_proxy_environment({{"HTTPS_PROXY", "http://127.0.0.1:1"}, {"ALL_PROXY", "http://127.0.0.1:1"}});
  const LocalPlane plane;
  const ApiClient client(plane.base_url());
  const auto agent = registered_device(client, "Front desk");
  EXPECT_EQ(run_awaitable(heartbeat(client, agent))["ok"], true);
}

}  // namespace
}  // namespace lumanor::client_core
