#pragma once
// What every agent command is given: the control-plane URL text (checked only when a command
// builds its client), the resolved identity path and the way to ask the local user.

#include <filesystem>
#include <string>

#include "consent/yes_no_dialog.h"

namespace lumanor::agent {

struct CommandContext {
  std::string server;
  std::filesystem::path identity_path;
  YesNoDialog& dialog;
};

}  // namespace lumanor::agent
