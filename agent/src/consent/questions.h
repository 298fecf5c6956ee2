#pragma once
// The exact questions of the terms dialog and the two consent dialogs.

#include <string_view>

#include "lumanor/platform/yes_no_box.h"

namespace lumanor::agent {

platform::YesNoQuestion terms_question();

// The controller's name and id are shown through displayable_peer_text, each isolated from
// the sentence's direction; nothing else of the questions depends on the request.
platform::YesNoQuestion screen_sharing_question(std::string_view controller_display_name,
                                                std::string_view controller_device_id);
platform::YesNoQuestion input_question(std::string_view controller_display_name, std::string_view controller_device_id);

}  // namespace lumanor::agent
