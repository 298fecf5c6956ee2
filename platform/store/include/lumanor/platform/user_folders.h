#pragma once
// Where a user's application data lives.

#include <filesystem>
#include <optional>

namespace lumanor::platform {

// LOCALAPPDATA when set, else XDG_DATA_HOME, else $HOME/.local/share; none when none is set.
std::optional<std::filesystem::path> local_app_data_folder();

}  // namespace lumanor::platform
