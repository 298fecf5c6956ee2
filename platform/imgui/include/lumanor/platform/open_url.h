#pragma once
// Hands a web address to the desktop's URL opener (xdg-open), outside the window: the page opens
// in the operator's browser. The address travels as one argument, never through a shell.
// Returns at once; whether the opener is present or succeeds is not waited for.

#include <string>

namespace lumanor::platform {

// Throws lumanor::Error when the opener cannot be started.
void open_url(const std::string& url);

}  // namespace lumanor::platform
