#include "lumanor/platform/protected_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "lumanor/protocol/error.h"

namespace lumanor::platform {
namespace {

class ProtectedData : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumanor-protect-XXXXXX";
    root_ = ::mkdtemp(pattern);
    use_user("alice");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void use_user(const std::string& name) { ::setenv("XDG_CONFIG_HOME", (root_ / name).c_str(), 1); }

  std::filesystem::path root_;
};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST_F(ProtectedData, RoundTripsAndKeepsTheKeyPrivate) {
  const auto plain = bytes(R"({"secret":[1,2,3]})");
  const auto blob = protect_data(plain);
  EXPECT_EQ(blob.size(), plain.size() + 29);
  const auto opened = unprotect_data(blob);
  EXPECT_EQ(std::vector<std::uint8_t>(opened.begin(), opened.end()), plain);

  struct stat key {
  }, folder{};
  ASSERT_EQ(::stat((protection_key_folder() / "user.key").c_str(), &key), 0);
  ASSERT_EQ(::stat(protection_key_folder().c_str(), &folder), 0);
  EXPECT_EQ(key.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_NE(protect_data(plain), blob) << "every blob has a fresh nonce";
}

TEST_F(ProtectedData, RefusesWhatThisUserDidNotProtect) {
  const auto blob = protect_data(bytes("identity"));
  auto flipped = blob;
  flipped[20] ^= 1;
  auto other_version = blob;
  other_version[0] = 2;
  for (const auto& refused : {flipped, other_version, bytes(R"({"secret":[]})"), std::vector<std::uint8_t>(29, 1)}) {
    EXPECT_THROW(unprotect_data(refused), Error);
  }
  use_user("bob");
  EXPECT_THROW(unprotect_data(blob), Error) << "no key yet for bob";
  protect_data(bytes("bob's own"));
  EXPECT_THROW(unprotect_data(blob), Error) << "bob's key cannot open alice's blob";
}

}  // namespace
}  // namespace lumanor::platform
