#pragma once
// A target as the real agent program: registered with its terms accepted, in a throw-away
// home, ready to hand out pairing codes and to listen. Tests pair with it through the
// controller program (PairedPrograms) or through the controller's own libraries.
//
// One test thread uses an instance; the listening agent is killed when it is dropped.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_home.h"

namespace lumanor::e2e {

// What goes in front of a program's argv: nothing, or `ip netns exec NAME`.
using Launch = std::function<std::vector<std::string>(const std::vector<std::string>&)>;
inline const Launch DIRECTLY = [](const std::vector<std::string>& argv) { return argv; };

class RegisteredAgent {
 public:
  // Registers against the plane at `server`; test expectations fail on errors.
  explicit RegisteredAgent(std::string server);

  const std::string& device_id() const { return device_id_; }
  const TestHome& home() const { return home_; }

  // A new pairing code from `pair-code`, or an empty text (and a failed expectation).
  std::string pairing_code() const;

  // `lumanor_agent listen` with its dialogs on `display`; returns once it says it is waiting
  // (at most 20 s; an expectation fails otherwise).
  ChildProcess& listen(const std::string& display, const Launch& launch = DIRECTLY);

 private:
  std::vector<std::string> argv(const std::vector<std::string>& args) const;

  std::string server_;
  TestHome home_;
  std::string device_id_;
  std::vector<std::unique_ptr<ChildProcess>> running_;
};

// The value of the first "NAME=value" line of a program's output, or an empty text.
std::string line_value(const std::string& output, const std::string& name);

}  // namespace lumanor::e2e
