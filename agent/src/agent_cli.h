#pragma once
// The agent's command line: three program options before exactly one command word.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <CLI/CLI.hpp>

namespace lumanor::agent {

struct InitCommand {};
struct RegisterCommand {
  std::string name;
};
struct IdCommand {};
struct PairCodeCommand {};
struct ListenCommand {};

using CliCommand = std::variant<InitCommand, RegisterCommand, IdCommand, PairCodeCommand, ListenCommand>;

struct Cli {
  std::string server;
  std::optional<std::filesystem::path> identity;
  bool synthetic_capture = false;
  CliCommand command;
};

// The parser's description, bound to `cli`; `cli.command` is set once parsing has finished.
class AgentCommandLine {
 public:
  AgentCommandLine();
  CLI::App& app() { return *app_; }
  // The parsed command line; call after a successful parse.
  Cli cli() const;

 private:
  std::unique_ptr<CLI::App> app_;
  Cli cli_;
  std::string register_name_;
};

}  // namespace lumanor::agent
