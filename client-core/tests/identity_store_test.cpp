#include "lumanor/client_core/identity/identity_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "lumanor/platform/protected_data.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class IdentityStore : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumanor-identity-XXXXXX";
    root_ = ::mkdtemp(pattern);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("LOCALAPPDATA", (root_ / "appdata").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write_protected(const fs::path& path, std::string_view json) {
    const auto blob = platform::protect_data(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(blob.data()), blob.size());
  }

  fs::path root_;
};

TEST_F(IdentityStore, FreshAccountCreatesTheDefaultFileOnceAndReusesIt) {
  const auto path = default_identity_path();
  EXPECT_EQ(path, root_ / "appdata" / "Tervanic" / "lumanor" / "device.identity");
  const auto created = load_or_create_identity(path);
  EXPECT_FALSE(created.device_id);
  EXPECT_FALSE(created.accepted_legal_version);
  EXPECT_EQ(load_or_create_identity(path).secret, created.secret);
  EXPECT_FALSE(fs::exists(path.parent_path() / "device.tmp"));
}

TEST_F(IdentityStore, SavedFieldsRoundTripWithJsonEscapes) {
  const auto path = root_ / "id" / "device.identity";
  auto record = load_or_create_identity(path);
  record.device_id = "quote\" back\\slash";
  mark_legal_version_accepted(record);
  save_identity(path, record);
  const auto loaded = load_identity(path);
  EXPECT_EQ(loaded.device_id, record.device_id);
  EXPECT_EQ(loaded.accepted_legal_version, CURRENT_LEGAL_VERSION);
  EXPECT_EQ(loaded.secret, record.secret);
}

TEST_F(IdentityStore, StoredTextKeepsFieldOrderAndWritesAbsentTextsAsNull) {
  DeviceRecord record;
  record.secret[0] = 255;
  const auto text = device_record_to_json(record);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            R"({"secret":[255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"device_id":null,"accepted_legal_version":null})");
}

TEST_F(IdentityStore, ReaderAcceptsAnyOrderAndRefusesMalformedRecords) {
  std::string secret32 = "[";
  for (int i = 0; i < 32; ++i) secret32 += (i ? ",7" : "7");
  const std::string secret31 = secret32.substr(0, secret32.size() - 2) + "]";
  const std::string secret33 = secret32 + ",7]";
  secret32 += "]";
  struct Case {
    std::string json;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {R"({"future":{"a":[1,{"b":2}]},"device_id":"d","secret":)" + secret32 + "}", ""},
      {R"({"secret":)" + secret32 + "}", ""},
      {R"({"secret":)" + secret32 + R"(,"device_id":null,"accepted_legal_version":null})", ""},
      {R"({"secret":)" + secret31 + "}", "invalid length 31, expected an array of 32 bytes"},
      {R"({"secret":)" + secret33 + "}", "invalid length 33, expected an array of 32 bytes"},
      {R"({"secret":[256)" + secret32.substr(2) + "}", "invalid value: integer `256`, expected u8"},
      {R"({"device_id":"a","device_id":"b","secret":)" + secret32 + "}", "duplicate field `device_id`"},
      {R"({"device_id":"a"})", "missing field `secret`"},
      {R"({"secret":)" + secret32 + R"(,"device_id":5})", "invalid type: integer `5`, expected a string"},
      {R"([1,2])", "invalid type: sequence, expected struct DeviceRecord"},
  };
  for (const auto& c : cases) {
    if (c.error.empty()) {
      const auto record = device_record_from_json(c.json);
      EXPECT_EQ(record.secret[31], 7) << c.json;
      continue;
    }
    try {
      device_record_from_json(c.json);
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), c.error) << c.json;
    }
  }
  EXPECT_THROW(device_record_from_json(R"({"secret":)" + secret32 + "} x"), Error) << "trailing text";
}

TEST_F(IdentityStore, UnreadableFilesFailWithTheirOwnTextsAndStayUntouched) {
  const auto path = root_ / "device.identity";
  const std::pair<std::string, std::string> cases[] = {
      {"", "protected identity is empty"},
      {R"({"secret":[1]})", ""},  // plain text is refused by the protection layer
  };
  for (const auto& [content, message] : cases) {
    std::ofstream(path, std::ios::binary) << content;
    try {
      load_or_create_identity(path);
      ADD_FAILURE() << "loaded " << content;
    } catch (const Error& error) {
      if (!message.empty()) {
        EXPECT_EQ(error.message(), message);
      }
    }
    EXPECT_EQ(slurp(path), content);
  }
  write_protected(path, R"({"secret":[1,2]})");
  try {
    load_identity(path);
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_EQ(one_line(error), "invalid protected device identity: invalid length 2, expected an array of 32 bytes");
  }
  try {
    load_identity(root_ / "missing.identity");
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_EQ(one_line(error), "cannot read identity at " + (root_ / "missing.identity").string() +
                                   ": No such file or directory (os error 2)");
  }
  EXPECT_FALSE(fs::exists(root_ / "missing.identity"));
}

TEST_F(IdentityStore, TemporarySiblingAndParentRules) {
  EXPECT_EQ(identity_temporary_path("/a/device.identity"), fs::path("/a/device.tmp"));
  EXPECT_EQ(identity_temporary_path("/a/identity"), fs::path("/a/identity.tmp"));
  EXPECT_EQ(identity_temporary_path("/a/.hidden"), fs::path("/a/.hidden.tmp"));
  try {
    save_identity("/", DeviceRecord());
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "identity path has no parent");
  }
  const auto previous = fs::current_path();
  fs::current_path(root_);
  save_identity("bare.identity", DeviceRecord());
  fs::current_path(previous);
  EXPECT_TRUE(fs::exists(root_ / "bare.identity"));
  EXPECT_FALSE(fs::exists(root_ / "bare.tmp"));
}

TEST_F(IdentityStore, KillDuringSavesLeavesTheOldOrTheNewIdentity) {
  const auto path = root_ / "device.identity";
  auto record = load_or_create_identity(path);
  for (int round = 0; round < 5; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        record.device_id = std::string(i % 2 ? "odd" : "even") + std::string(i % 4096, 'x');
        save_identity(path, record);
      }
    }
    ::usleep(20000 + round * 7000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    const auto loaded = load_identity(path);
    EXPECT_EQ(loaded.secret, record.secret);
  }
}

}  // namespace
}  // namespace lumanor::client_core
