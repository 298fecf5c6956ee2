#pragma once
// A native modal Yes/No message box: the one way the agent asks its local user a question.

#include <string>

namespace lumanor::platform {

enum class YesNoIcon { information, warning };

struct YesNoQuestion {
  std::string title;
  std::string body;  // lines joined by "\n"
  YesNoIcon icon = YesNoIcon::information;
};

// Shows the box with no parent window and waits, without a time limit, until the user
// answers. Yes is the default button, so Return answers Yes, but only once the box has been on
// the screen for a second: a Yes (Return or click) before then is ignored and the box stays,
// so that a key typed into another window cannot answer it. Returns true only for Yes:
// No, Escape, closing the window and a box that cannot be shown at all (no display, the
// toolkit fails to start) are all false.
//
// Call it from the one thread that asks questions (the command's thread); the toolkit is
// started there on first use and is never used from another thread.
bool ask_yes_no(const YesNoQuestion& question);

}  // namespace lumanor::platform
