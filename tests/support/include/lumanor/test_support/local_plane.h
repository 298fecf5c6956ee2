// LocalPlane: a RAII fixture that runs tools/local-plane for one test (or one
// test suite) on a free loopback port.
//
// The constructor starts `tools/local-plane/run --port 0 ...` and waits (at most
// 10 s) for its "listening=" line; it throws std::runtime_error when the plane
// does not come up. The destructor stops the process (SIGTERM, then SIGKILL) and
// removes any temporary files (the test CA). One thread uses an instance.
//
//   LocalPlane plane;                                  // plain HTTP, TURN profile "none"
//   LocalPlane tls_plane({.tls = true});               // HTTPS; trust tls_plane.ca_file()
//   ApiClient client(plane.base_url());                // what the programs are given as --server
//   auto log = plane.test_get("logs/requests");        // GET /_test/logs/requests
//   plane.test_post("faults/http", {{"endpoint", "heartbeat"}, {"status", 500}});
#pragma once

#include "lumanor/test_support/child_process.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace lumanor::test_support {

struct LocalPlaneOptions {
  bool tls = false;                     // serve HTTPS/WSS with a fresh test CA (see ca_file())
  std::string turn = "none";            // "none", "coturn" or "unreachable"
  std::vector<std::string> extra_args;  // e.g. {"--strict"}, {"--skew-seconds", "5"}, {"--base-path", "/api"}
};

class LocalPlane {
 public:
  explicit LocalPlane(LocalPlaneOptions options = {});
  ~LocalPlane();
  LocalPlane(const LocalPlane&) = delete;
  LocalPlane& operator=(const LocalPlane&) = delete;

  // "http://127.0.0.1:N", or "https://127.0.0.1:N" with TLS: the clients' base URL.
  const std::string& base_url() const { return base_url_; }
  std::uint16_t port() const { return port_; }
  // The test CA certificate to put in SSL_CERT_FILE; empty without TLS.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  pid_t pid() const { return process_.pid(); }

  // The test API: `path` is relative to /_test/ ("state", "logs/route_reports", "clock" ...).
  // Throws std::runtime_error unless the reply is 200 with a JSON body.
  nlohmann::json test_get(std::string_view path) const;
  nlohmann::json test_post(std::string_view path, const nlohmann::json& body) const;

 private:
  // A private temporary folder for the test CA, removed with the fixture (also when start-up fails).
  struct TemporaryFolder {
    explicit TemporaryFolder(bool wanted);
    ~TemporaryFolder();
    std::filesystem::path path;
  };
  static ChildProcess start(const LocalPlaneOptions& options, const std::filesystem::path& tls_dir);

  TemporaryFolder tls_dir_;
  std::filesystem::path ca_file_;
  ChildProcess process_;
  std::string base_url_;
  std::uint16_t port_ = 0;
  std::uint16_t test_api_port_ = 0;
};

}  // namespace lumanor::test_support
