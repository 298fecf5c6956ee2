#pragma once
// The local user's decision on one session request.

#include <string_view>

#include "consent/yes_no_dialog.h"

namespace lumanor::agent {

struct ConsentDecision {
  bool screen = false;  // the screen-sharing question was answered Yes
  bool input = false;   // the mouse-and-keyboard question was asked and answered Yes; never without screen
  bool operator==(const ConsentDecision&) const = default;
};

// Asks for screen sharing; only when that was granted and input was requested, asks
// separately for mouse and keyboard. Blocks on the command's thread while a question is open.
ConsentDecision ask_consent(YesNoDialog& dialog, std::string_view controller_display_name,
                            std::string_view controller_device_id, bool input_requested);

}  // namespace lumanor::agent
