#pragma once
// The controller's command line: two program options before at most one command word.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <CLI/CLI.hpp>

namespace lumanor::controller {

struct InitCommand {};
struct AcceptLegalCommand {
  bool authority_confirmed = false;
};
struct RegisterCommand {
  std::string name;
};
struct IdCommand {};
struct PairCommand {
  std::string code;
};
struct DashboardCommand {};
struct ConnectCommand {
  std::string target_device_id;
};

using ControllerCommand = std::variant<InitCommand, AcceptLegalCommand, RegisterCommand, IdCommand, PairCommand,
                                       DashboardCommand, ConnectCommand>;

struct Cli {
  std::string server;
  std::optional<std::filesystem::path> identity;
  std::optional<ControllerCommand> command;  // none means the dashboard
};

// The parser's description; `cli()` reads the result once parsing has finished.
class ControllerCommandLine {
 public:
  ControllerCommandLine();
  CLI::App& app() { return *app_; }
  Cli cli() const;

 private:
  std::unique_ptr<CLI::App> app_;
  Cli cli_;
  bool authority_confirmed_ = false;
  std::string register_name_;
  std::string pair_code_;
  std::string target_device_id_;
};

}  // namespace lumanor::controller
