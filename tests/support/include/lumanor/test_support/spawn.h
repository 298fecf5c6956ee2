// Starts the processes tests need (servers, peers, the programs under test): each standard
// stream inherited from the test, sent to /dev/null, or put on a pipe whose other end the test
// holds; further output pipes on chosen descriptor numbers; the test's environment or an
// explicit one. Every descriptor the test keeps is close-on-exec.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace lumanor::test_support {

enum class ChildStream { inherit, null, pipe };

struct SpawnOptions {
  ChildStream input = ChildStream::inherit;
  ChildStream output = ChildStream::inherit;
  ChildStream error = ChildStream::inherit;
  std::optional<std::vector<std::string>> environment;  // "NAME=value" entries; none: the test's own
  std::vector<int> output_descriptors;                  // more pipes the child writes on, by number
};

struct SpawnedProcess {
  pid_t pid = -1;
  int input = -1;  // the test's ends of the pipes asked for, -1 otherwise
  int output = -1;
  int error = -1;
  std::vector<int> outputs;  // read ends for SpawnOptions::output_descriptors, in order
};

// argv[0] is an absolute path. Throws std::runtime_error naming it when the process cannot start.
SpawnedProcess spawn_process(const std::vector<std::string>& argv, const SpawnOptions& options = {});

}  // namespace lumanor::test_support
