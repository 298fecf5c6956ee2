#pragma once
// What every controller command is given: the parsed control-plane URL text (checked only
// when a command builds its client) and the resolved identity path.

#include <filesystem>
#include <string>

namespace lumanor::controller {

struct CommandContext {
  std::string server;
  std::filesystem::path identity_path;
};

}  // namespace lumanor::controller
