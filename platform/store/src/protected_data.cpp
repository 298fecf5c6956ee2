#include "lumanor/platform/protected_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "lumanor/platform/files.h"
#include "lumanor/protocol/error.h"
#include "lumanor/protocol/random.h"

namespace lumanor::platform {
namespace {

constexpr std::uint8_t kVersion = 1;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::string_view kKeyFileName = "user.key";
// Binds blobs to this use, so a blob of another program that shares the key cannot pass.
constexpr std::string_view kAssociatedData = "lumanor protected data v1";

using Key = protocol::SecretArray<32>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const Error kCannotOpen(
    "the protected data cannot be opened by this user: it is damaged, not protected, "
    "or protected by another user or key");

std::filesystem::path key_path() { return protection_key_folder() / kKeyFileName; }

Key read_key(const std::filesystem::path& path) {
  const auto bytes = read_regular_file(path, Key::size());
  if (bytes.size() != Key::size()) throw Error("protection key " + path.string() + " is damaged");
  Key key;
  std::copy(bytes.begin(), bytes.end(), key.data());
  return key;
}

// Made under a new name of its own and linked into place, so two programs creating the key at
// the same moment both end up with the one that won, never with a half-written file.
Key create_key(const std::filesystem::path& path) {
  const auto folder = path.parent_path();
  create_private_folders(folder);
  if (::chmod(folder.c_str(), 0700) != 0) throw os_error(errno);
  Key key;
  protocol::fill_random(key.data(), key.size());
  NewFile file(path);
  file.write(std::span<const std::uint8_t>(key.data(), key.size()));
  if (!file.link_as(path)) return read_key(path);
  return key;
}

CipherContext new_context() {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) throw Error("cipher context unavailable");
  return context;
}

const auto* aad() { return reinterpret_cast<const unsigned char*>(kAssociatedData.data()); }

}  // namespace

std::filesystem::path protection_key_folder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config != '\0') {
    return std::filesystem::path(config) / "lumanor-protect";
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') throw Error("HOME is unavailable");
  return std::filesystem::path(home) / ".config" / "lumanor-protect";
}

std::vector<std::uint8_t> protect_data(std::span<const std::uint8_t> plain) {
  const auto path = key_path();
  const Key key = path_state(path) == PathState::Exists ? read_key(path) : create_key(path);

  std::vector<std::uint8_t> blob(1 + kNonceSize + plain.size() + kTagSize);
  blob[0] = kVersion;
  protocol::fill_random(blob.data() + 1, kNonceSize);
  auto context = new_context();
  int length = 0;
  auto* out = blob.data() + 1 + kNonceSize;
  if (EVP_EncryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.data(), blob.data() + 1) != 1 ||
      EVP_EncryptUpdate(context.get(), nullptr, &length, aad(), static_cast<int>(kAssociatedData.size())) != 1 ||
      EVP_EncryptUpdate(context.get(), out, &length, plain.data(), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), out + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, out + plain.size()) != 1) {
    throw Error("data protection failed");
  }
  return blob;
}

protocol::SecretBytes unprotect_data(std::span<const std::uint8_t> blob) {
  if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kVersion) throw kCannotOpen;
  const auto path = key_path();
  if (path_state(path) == PathState::Missing) {
    throw Error("the protected data cannot be opened: this user has no protection key at " + path.string());
  }
  const Key key = read_key(path);
  const auto cipher = blob.subspan(1 + kNonceSize, blob.size() - 1 - kNonceSize - kTagSize);
  protocol::SecretBytes plain(cipher.size());
  auto context = new_context();
  int length = 0;
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(blob.end() - kTagSize, blob.end(), tag.begin());
  const bool opened =
      EVP_DecryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.data(), blob.data() + 1) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &length, aad(), static_cast<int>(kAssociatedData.size())) == 1 &&
      EVP_DecryptUpdate(context.get(), plain.data(), &length, cipher.data(), static_cast<int>(cipher.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), plain.data() + length, &length) == 1;
  if (!opened) throw kCannotOpen;
  return plain;
}

}  // namespace lumanor::platform
