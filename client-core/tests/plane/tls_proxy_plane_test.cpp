// The control plane over TLS, directly and through a real HTTP proxy's CONNECT tunnel, and the
// proxy rules of a loopback development plane.

#include <gtest/gtest.h>

#include <cstdlib>

#include "lumanor/client_core/plane/endpoints/device_endpoints.h"
#include "lumanor/test_support/suite_shared.h"
#include "plane_client.h"
#include "tinyproxy.h"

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

TEST_F(TlsPlane, ReportsAProxyThatDoesNotAnswer) {
  const auto port = std::to_string(unused_loopback_port());
  set_proxy_environment({{"HTTPS_PROXY", "http://127.0.0.1:" + port}});
  const ApiClient client(plane_->base_url());
  EXPECT_EQ(awaited_failure(register_device(client, new_identity(), "Front desk", "linux")),
            "error sending request for url (" + plane_->base_url() + "/v1/devices/register): connecting to 127.0.0.1:" +
                port + " failed: Connection refused");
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
