/*
 * Keeps the device record on disk under the platform's data protection. Loading reads the file
 * with a size cap, unprotects it and parses it. Saving serializes and protects the record, writes
 * it to a temporary file beside the target, then renames that file over the target.
 */
#include "lumanor/client_core/identity/identity_store.h"

#include "lumanor/platform/files.h"
#include "lumanor/platform/protected_data.h"
#include "lumanor/platform/user_folders.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {

std::filesystem::path default_identity_path() {
  const auto folder = platform::local_app_data_folder();
  if (!folder) throw Error("LOCALAPPDATA is unavailable");
  return *folder / "Tervanic" / "lumanor" / "device.identity";
}

std::filesystem::path identity_temporary_path(const std::filesystem::path& identity_path) {
  auto temporary = identity_path;
  // The temporary sits in the target's folder with its extension replaced, so device.identity
  // gives device.tmp.
  return temporary.replace_extension("tmp");
}

std::string identity_read_context(const std::filesystem::path& identity_path) {
  return "cannot read identity at " + identity_path.string();
}

std::string identity_replace_context(const std::filesystem::path& identity_path,
                                     const std::filesystem::path& temporary_path) {
  return "cannot atomically replace identity " + identity_path.string() + " with " + temporary_path.string();
}

DeviceRecord load_identity(const std::filesystem::path& identity_path) {
  const auto blob = with_context(identity_read_context(identity_path), [&] {
    return platform::read_regular_file(identity_path, MAX_PROTECTED_IDENTITY_BYTES);
  });
  // An empty file is refused before unprotection is tried.
  if (blob.empty()) throw Error("protected identity is empty");
  const auto plain = platform::unprotect_data(blob);
  return with_context("invalid protected device identity", [&] {
    return device_record_from_json(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  });
}

void save_identity(const std::filesystem::path& identity_path, const DeviceRecord& record) {
  const auto parent = identity_path.parent_path();
  // A root such as "/" has no parent folder to hold the file.
  if (identity_path.has_root_path() && identity_path == identity_path.root_path()) {
    throw Error("identity path has no parent");
  }
  // A path ending in a separator, such as "dir/", names no file.
  if (!identity_path.has_filename()) throw Error("identity path has no parent");
  // A bare file name has an empty parent and is written in the current folder.
  if (!parent.empty()) platform::create_private_folders(parent);

  const auto plain = device_record_to_json(record);
  const auto blob =
      platform::protect_data(std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
  platform::NewFile temporary(identity_temporary_path(identity_path));
  temporary.write(blob);
  with_context(identity_replace_context(identity_path, temporary.path()),
               [&] { temporary.rename_over(identity_path); });
}

DeviceRecord load_or_create_identity(const std::filesystem::path& identity_path) {
  // Any state but Exists makes a fresh record holding a new signing key's secret, which is saved
  // before it is returned.
  if (platform::path_state(identity_path) == platform::PathState::Exists) return load_identity(identity_path);
  DeviceRecord record;
  record.secret = protocol::generate_signing_key().secret();
  save_identity(identity_path, record);
  return record;
}

}  // namespace lumanor::client_core
