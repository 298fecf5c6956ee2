#include "lumanor/client_core/identity/identity_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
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
    const auto blob =
        platform::protect_data(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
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
  EXPECT_EQ(
      std::string(text.begin(), text.end()),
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
      {"", "protected identity is empty"}, {R"({"secret":[1]})", ""},  // plain text is refused by the protection layer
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

// The saves of the killed child below: a number, then a length that changes with it, so a file
// cut short or mixed from two saves is told from a whole one.
std::string numbered_device_id(int number) { return std::to_string(number) + ":" + std::string(number % 4096, 'x'); }

// The number of the save `device_id` is whole from, or -1.
int whole_save_number(const std::string& device_id) {
  const auto colon = device_id.find(':');
  if (colon == std::string::npos || colon == 0) return -1;
  const int number = std::atoi(device_id.substr(0, colon).c_str());
  return numbered_device_id(number) == device_id ? number : -1;
}

TEST_F(IdentityStore, KillDuringSavesLeavesTheOldOrTheNewIdentity) {
  const auto path = root_ / "device.identity";
  auto record = load_or_create_identity(path);
  for (int round = 0; round < 5; ++round) {
    const int confirmed = 1 + round * 10;
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved[0]);
      // Says when each of the first saves is done, then saves on until it is killed mid-save.
      for (int i = 0;; ++i) {
        record.device_id = numbered_device_id(i);
        save_identity(path, record);
        if (i < confirmed && ::write(saved[1], "s", 1) != 1) ::_exit(1);
      }
    }
    ::close(saved[1]);
    int done = 0;
    for (char byte = 0; done < confirmed && ::read(saved[0], &byte, 1) == 1;) ++done;
    ::close(saved[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_EQ(done, confirmed) << "the saving child ended early";
    const auto loaded = load_identity(path);
    EXPECT_EQ(loaded.secret, record.secret);
    // The last save it reported, or one after it; never an older one nor a part of one.
    const auto device_id = loaded.device_id.value_or("");
    EXPECT_GE(whole_save_number(device_id), confirmed - 1) << device_id.substr(0, 20);
  }
}

std::vector<std::string> leftovers_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".tmp.") != std::string::npos) names.push_back(entry.path().filename());
  }
  return names;
}

// Another local user can plant names in a shared or loosely made folder: the store makes its
// folders private and never opens a name it did not just create.
TEST_F(IdentityStore, SavesNeverFollowAPlantedNameAndKeepTheirFoldersPrivate) {
  const auto previous_mask = ::umask(0);
  const auto path = root_ / "appdata" / "Tervanic" / "lumanor" / "device.identity";
  auto record = load_or_create_identity(path);
  ::umask(previous_mask);
  for (const auto& folder : {path.parent_path(), path.parent_path().parent_path(), root_ / "appdata"}) {
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
  }
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const auto victim = root_ / "victim";
  std::ofstream(victim) << "precious";
  fs::create_symlink(victim, path.parent_path() / "device.tmp");
  record.device_id = "dev-1";
  save_identity(path, record);
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_EQ(load_identity(path).device_id, "dev-1");
}

// A save writes a new file and renames it: the file that is the identity is never written into,
// whatever the identity is called (a name ending in ".tmp" once was its own temporary file).
TEST_F(IdentityStore, SaveNeverWritesIntoTheLiveIdentity) {
  for (const auto* name : {"device.identity", "device.tmp", "identity.tmp"}) {
    const auto path = root_ / name;
    auto record = load_or_create_identity(path);
    const auto before = slurp(path);
    const auto held = root_ / "held";
    fs::create_hard_link(path, held);
    record.device_id = "dev-2";
    save_identity(path, record);
    EXPECT_EQ(slurp(held), before) << name;
    EXPECT_EQ(load_identity(path).device_id, "dev-2") << name;
    EXPECT_EQ(leftovers_in(root_), std::vector<std::string>{}) << name;
    fs::remove(held);
  }
}

TEST_F(IdentityStore, FailedSaveRemovesItsTemporaryFile) {
  const auto path = root_ / "device.identity";
  fs::create_directory(path);  // the rename over it fails
  try {
    save_identity(path, DeviceRecord());
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_TRUE(error.message().starts_with("cannot atomically replace identity " + path.string() + " with " +
                                            (root_ / "device.tmp.").string()))
        << error.message();
  }
  EXPECT_EQ(leftovers_in(root_), std::vector<std::string>{});
}

// Two programs sharing one identity may save at the same moment; a reader must always see one
// whole identity.
TEST_F(IdentityStore, ConcurrentSavesNeverCorruptTheIdentity) {
  const auto path = root_ / "device.identity";
  const auto record = load_or_create_identity(path);
  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto mine = record;
      for (int i = 0; i < 300; ++i) {
        mine.device_id = std::string(writer ? "b" : "a") + std::string(i % 97 * 13, 'x');
        save_identity(path, mine);
      }
      ::_exit(0);
    }
    writers.push_back(child);
  }
  int loads = 0, failures = 0;
  while (true) {
    int finished = 0;
    for (const auto writer : writers)
      finished += ::waitpid(writer, nullptr, WNOHANG) == writer || ::kill(writer, 0) != 0;
    try {
      EXPECT_EQ(load_identity(path).secret, record.secret);
    } catch (const Error&) {
      ++failures;
    }
    ++loads;
    if (finished == 2) break;
  }
  for (const auto writer : writers) ::waitpid(writer, nullptr, 0);
  EXPECT_EQ(failures, 0) << "of " << loads << " loads";
  EXPECT_EQ(load_identity(path).secret, record.secret);
  EXPECT_EQ(leftovers_in(root_), std::vector<std::string>{});
}

// Only a regular file of a size a protected identity can have is read, and nothing waits on it.
TEST_F(IdentityStore, ReadsOnlyARegularFileOfAnIdentitysSize) {
  const auto fifo = root_ / "fifo.identity";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto large = root_ / "large.identity";
  std::ofstream(large, std::ios::binary) << std::string(MAX_PROTECTED_IDENTITY_BYTES + 1, 'x');
  const std::pair<fs::path, std::string> cases[] = {
      {"/dev/zero", "cannot read identity at /dev/zero: not a regular file"},
      {fifo, "cannot read identity at " + fifo.string() + ": not a regular file"},
      {root_, "cannot read identity at " + root_.string() + ": not a regular file"},
      {large, "cannot read identity at " + large.string() + ": file is larger than 4096 bytes"},
  };
  for (const auto& [path, text] : cases) {
    try {
      load_identity(path);
      ADD_FAILURE() << path;
    } catch (const Error& error) {
      EXPECT_EQ(one_line(error), text);
    }
  }
  // The largest record the store writes loads again.
  auto record = load_or_create_identity(root_ / "device.identity");
  record.device_id = std::string(128, '\x01');
  record.accepted_legal_version = std::string(128, '\x1F');
  save_identity(root_ / "device.identity", record);
  EXPECT_EQ(load_identity(root_ / "device.identity").device_id, record.device_id);
}

}  // namespace
}  // namespace lumanor::client_core
