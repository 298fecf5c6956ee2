#pragma once
// Names the calling thread for process listings and debuggers.

#include <string_view>

namespace lumanor::platform {

// Linux keeps the first 15 bytes of a thread's name; the rest is cut off. Naming is a help for
// people looking at the process, so a refusal by the OS is ignored.
void name_current_thread(std::string_view name);

}  // namespace lumanor::platform
