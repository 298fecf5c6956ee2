#include "lumanor/client_core/program.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <exception>
#include <iostream>

#include "lumanor/client_core/settings.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

void print_report(const Error& error) {
  std::cout.flush();
  std::cerr << error_report(error) << std::flush;
}

}  // namespace

int run_program(const CommandBody& body) {
  std::optional<Runtime> runtime;
  try {
    runtime.emplace();
  } catch (const std::exception& error) {
    std::cerr << "Failed building the Runtime: " << error.what() << std::endl;
    return 101;
  }

  std::exception_ptr failure;
  boost::asio::co_spawn(runtime->main, body(*runtime), [&](std::exception_ptr error) { failure = error; });
  runtime->main.run();
  std::cout.flush();
  if (!failure) return 0;
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    print_report(error);
  } catch (const std::exception& error) {
    print_report(Error(error.what()));
  }
  return 1;
}

void add_program_options(CLI::App& app, const std::string& program_name, std::string& server,
                         std::optional<std::filesystem::path>& identity) {
  server = std::string(settings::DEFAULT_SERVER);
  app.set_version_flag("-V,--version", program_name + " " + std::string(settings::VERSION));
  app.add_option("--server", server)->option_text("SERVER")->capture_default_str();
  app.add_option("--identity", identity)->option_text("IDENTITY");
  app.add_subcommand("help")->silent()->parse_complete_callback([] { throw CLI::CallForHelp(); });
}

std::optional<int> parse_command_line(CLI::App& app, int argc, const char* const* argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << app.version() << std::endl;
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << "error: " << error.what() << "\n\n" << app.help();
    return 2;
  }
}

}  // namespace lumanor::client_core
