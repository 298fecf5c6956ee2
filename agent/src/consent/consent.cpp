#include "consent/consent.h"

#include "consent/questions.h"

namespace lumanor::agent {

ConsentDecision ask_consent(YesNoDialog& dialog, std::string_view controller_display_name,
                            std::string_view controller_device_id, bool input_requested) {
  ConsentDecision decision;
  decision.screen = dialog.ask(screen_sharing_question(controller_display_name, controller_device_id));
  if (decision.screen && input_requested) {
    decision.input = dialog.ask(input_question(controller_display_name, controller_device_id));
  }
  return decision;
}

}  // namespace lumanor::agent
