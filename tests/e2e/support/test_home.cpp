#include "test_home.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "lumanor/client_core/identity/identity_store.h"

namespace lumanor::e2e {

TestHome::TestHome() {
  char pattern[] = "/tmp/lumanor-e2e-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
}

TestHome::~TestHome() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TestHome::default_identity_path() const {
  return root_ / "appdata" / "Tervanic" / "lumanor" / "device.identity";
}

Environment TestHome::environment(const std::optional<std::string>& display) const {
  Environment environment = {
      "HOME=" + root_.string(),
      "XDG_CONFIG_HOME=" + (root_ / "config").string(),
      "LOCALAPPDATA=" + (root_ / "appdata").string(),
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "LANG=C.UTF-8",
      // GTK would otherwise look for an accessibility bus that a test machine does not run.
      "NO_AT_BRIDGE=1",
  };
  if (display) environment.push_back("DISPLAY=" + *display);
  // Sanitizer settings of a sanitizer build reach the children too (with the library that
  // keeps libraries loaded, CMakePresets.json); by default the leak checker leaves the toolkit
  // libraries' process-wide caches alone.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD"}) {
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  }
  const char* leak_options = std::getenv("LSAN_OPTIONS");
  environment.push_back(std::string("LSAN_OPTIONS=") +
                        (leak_options ? leak_options : "print_suppressions=0:suppressions=" LUMANOR_LSAN_SUPPRESSIONS));
  return environment;
}

void TestHome::accept_terms_locally(const std::filesystem::path& path) const {
  // This home's protection key, whichever home this process looked at last.
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  auto record = client_core::load_or_create_identity(path);
  client_core::mark_legal_version_accepted(record);
  client_core::save_identity(path, record);
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace lumanor::e2e
