#pragma once
// The start-up both programs share: the asynchronous runtime, the command line's exit
// statuses and the one error report.
//
// The command body is a coroutine on `main`, which the process's main thread runs, so
// everything the body does between awaits (dialogs, capture, injection, the indicator) happens
// on the main thread. Work that must not wait for it has threads of its own (the WebRTC
// stack's, the desktop's network thread).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

namespace lumanor::client_core {

struct Runtime {
  boost::asio::io_context main;
};

using CommandBody = std::function<boost::asio::awaitable<void>(Runtime&)>;

// Runs `body` to its end; returns 0, or 1 after printing the error report to standard error,
// or 101 when the runtime cannot be built.
int run_program(const CommandBody& body);

// The options both programs put before the command word: the version flags (-V, --version)
// printing `program_name` and the version, --server (defaulting to the built-in control
// plane), --identity, and a `help` command. Values land in `server` and `identity`, which must
// outlive `app`.
void add_program_options(CLI::App& app, const std::string& program_name, std::string& server,
                         std::optional<std::filesystem::path>& identity);

// Parses the process arguments. Returns the exit status when the process must end here: 0
// after help or version (printed to standard output), 2 after a refused command line (the
// parser's message and the usage on standard error).
std::optional<int> parse_command_line(CLI::App& app, int argc, const char* const* argv);

}  // namespace lumanor::client_core
