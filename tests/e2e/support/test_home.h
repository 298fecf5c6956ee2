#pragma once
// A throw-away user for one process test: its own home, configuration folder (where the
// identity protection key lives) and application-data folder, removed afterwards, so no
// test ever touches the real user's files.

#include <filesystem>
#include <optional>
#include <string>

#include "child_process.h"

namespace lumanor::e2e {

class TestHome {
 public:
  // Also points this test process's XDG_CONFIG_HOME at the throw-away folder, so the test can
  // read and write the identities that its children use (with several homes, the last made).
  TestHome();
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;
  ~TestHome();

  const std::filesystem::path& root() const { return root_; }
  // Where both programs keep their identity by default in this home.
  std::filesystem::path default_identity_path() const;

  // Creates (or loads) the identity at `path` of this home with the current terms accepted
  // locally, as a user's earlier Yes would have left it; no dialog is needed afterwards.
  void accept_terms_locally(const std::filesystem::path& path) const;
  void accept_terms_locally() const { accept_terms_locally(default_identity_path()); }

  // The whole environment of a child: the folders above, a fixed PATH and, when given, the
  // X display; nothing of the test's own environment leaks in.
  Environment environment(const std::optional<std::string>& display = std::nullopt) const;

 private:
  std::filesystem::path root_;
};

// The bytes of a file, or an empty text when it cannot be read.
std::string file_bytes(const std::filesystem::path& path);

}  // namespace lumanor::e2e
