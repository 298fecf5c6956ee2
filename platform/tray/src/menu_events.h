#pragma once
// The sending half of the process-wide menu-event channel, for the indicator's thread.

#include <string>

namespace lumanor::platform {

// Queues the id of a chosen menu item; never blocks for long.
void post_menu_event(std::string item_id);

// A fresh menu item id: "menu-item-N" from a process-wide counter.
std::string new_menu_item_id();

}  // namespace lumanor::platform
