#include "lumanor/client_core/identity/identity_store.h"

#include <cstdint>
#include <limits>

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
  const auto blob = with_context(identity_read_context(identity_path),
                                 [&] { return platform::read_whole_file(identity_path); });
  if (blob.empty()) throw Error("protected identity is empty");
  if (blob.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw Error("out of range integral type conversion attempted");
  }
  const auto plain = platform::unprotect_data(blob);
  return with_context("invalid protected device identity", [&] {
    return device_record_from_json(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
  });
}

void save_identity(const std::filesystem::path& identity_path, const DeviceRecord& record) {
  const auto parent = identity_path.parent_path();
  if (identity_path.has_root_path() && identity_path == identity_path.root_path()) {
    throw Error("identity path has no parent");
  }
  if (!identity_path.has_filename()) throw Error("identity path has no parent");
  if (!parent.empty()) platform::create_folders(parent);

  const auto plain = device_record_to_json(record);
  const auto blob = platform::protect_data(
      std::span(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
  const auto temporary = identity_temporary_path(identity_path);
  platform::write_file_durably(temporary, blob);
  with_context(identity_replace_context(identity_path, temporary),
               [&] { platform::replace_file(temporary, identity_path); });
}

DeviceRecord load_or_create_identity(const std::filesystem::path& identity_path) {
  if (platform::path_state(identity_path) == platform::PathState::Exists) return load_identity(identity_path);
  DeviceRecord record;
  record.secret = protocol::generate_signing_key().secret();
  save_identity(identity_path, record);
  return record;
}

}  // namespace lumanor::client_core
