/*
 * Starts the local plane server as a child process for a test, and talks to its test API over
 * loopback HTTP. With TLS, a fresh test CA is made first in a temporary folder. The constructor
 * reads the child's standard output line by line until the server announces its listening URL, and
 * picks up the port from a test_api= line seen before that. Both ports are read from the digits
 * after the last colon.
 */
#include "lumanor/test_support/local_plane.h"

#include "lumanor/test_support/test_http.h"
#include "lumanor/test_support/wait_until.h"

#include <cstdlib>
#include <stdexcept>

namespace lumanor::test_support {
namespace {

const std::filesystem::path kPlaneDir = LUMANOR_LOCAL_PLANE_DIR;

std::uint16_t port_of(std::string_view url) {
  return static_cast<std::uint16_t>(std::stoi(std::string(url.substr(url.rfind(':') + 1))));
}

}  // namespace

LocalPlane::TemporaryFolder::TemporaryFolder(bool wanted) {
  // With wanted false, path stays empty and the destructor removes nothing.
  if (!wanted) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "lumanor-plane-XXXXXX").string();
  // mkdtemp overwrites the six X's in the buffer with a unique suffix and creates the folder.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path = pattern;
}

LocalPlane::TemporaryFolder::~TemporaryFolder() {
  // Removes the folder and all it holds; errors are ignored so that the destructor does not throw.
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

LocalPlane::LocalPlane(LocalPlaneOptions options)
    : tls_dir_(options.tls),
      ca_file_(options.tls ? tls_dir_.path / "ca.pem" : std::filesystem::path()),
      process_(start(options, tls_dir_.path)) {
  const auto deadline = std::chrono::steady_clock::now() + HANG_LIMIT;
  // Lines of other kinds are skipped. The whole wait shares one HANG_LIMIT deadline rather than
  // one per line, and read_line gives nullopt when the time runs out or the server's output ends.
  while (base_url_.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const auto line = process_.read_line(left);
    if (!line) throw std::runtime_error("local plane did not start (see its stderr above)");
    if (line->starts_with("test_api=")) test_api_port_ = port_of(*line);
    if (line->starts_with("listening=")) base_url_ = line->substr(std::string_view("listening=").size());
  }
  port_ = port_of(base_url_);
  // When no test_api= line came and the port is still 0, the test API is taken to be on the main
  // port.
  if (test_api_port_ == 0) test_api_port_ = port_;
}

LocalPlane::~LocalPlane() { process_.stop(); }

ChildProcess LocalPlane::start(const LocalPlaneOptions& options, const std::filesystem::path& tls_dir) {
  // The port actually used is read back from the server's listening= line by the constructor.
  std::vector<std::string> argv{(kPlaneDir / "run").string(), "--port", "0",
                                "--exit-with-parent",         "--turn", options.turn};
  if (options.tls) {
    // make-test-ca must end with status 0 before the server starts, because the server is pointed
    // at the key and certificate it writes into the same folder.
    ChildProcess make_ca({(kPlaneDir / "make-test-ca").string(), tls_dir.string()});
    if (make_ca.wait().status != 0) throw std::runtime_error("make-test-ca failed");
    argv.insert(argv.end(),
                {"--tls-cert", (tls_dir / "server.pem").string(), "--tls-key", (tls_dir / "server-key.pem").string()});
  }
  argv.insert(argv.end(), options.extra_args.begin(), options.extra_args.end());
  return ChildProcess(argv);
}

namespace {

// Any status other than 200 throws, with the body in the message; a 200 whose body is not JSON
// throws from the parser.
nlohmann::json json_reply(const HttpReply& reply, std::string_view path) {
  if (reply.status != 200) {
    throw std::runtime_error("test API " + std::string(path) + " returned " + std::to_string(reply.status) + ": " +
                             reply.body);
  }
  return nlohmann::json::parse(reply.body);
}

}  // namespace

nlohmann::json LocalPlane::test_get(std::string_view path) const {
  return json_reply(loopback_http(test_api_port_, "GET", "/_test/" + std::string(path)), path);
}

nlohmann::json LocalPlane::test_post(std::string_view path, const nlohmann::json& body) const {
  return json_reply(loopback_http(test_api_port_, "POST", "/_test/" + std::string(path), body), path);
}

}  // namespace lumanor::test_support
