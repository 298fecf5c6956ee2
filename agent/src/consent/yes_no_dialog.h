#pragma once
// How the agent puts a Yes/No question to its local user. The terms gate and the consent
// questions depend only on this interface, so their decisions can be checked without a
// display; the program itself always uses the native message box.
//
// Called on the command's thread; `ask` blocks until the user answers.

#include "lumanor/platform/yes_no_box.h"

namespace lumanor::agent {

class YesNoDialog {
 public:
  virtual ~YesNoDialog() = default;
  // True only when the user answered Yes.
  virtual bool ask(const platform::YesNoQuestion& question) = 0;
};

// The native modal message box of the platform layer.
class NativeYesNoDialog final : public YesNoDialog {
 public:
  bool ask(const platform::YesNoQuestion& question) override { return platform::ask_yes_no(question); }
};

}  // namespace lumanor::agent
