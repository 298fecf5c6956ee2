#include "consent/questions.h"

#include <initializer_list>
#include <string>

#include "consent/peer_text.h"
#include "lumanor/client_core/identity/device_record.h"
#include "lumanor/client_core/settings.h"

namespace lumanor::agent {
namespace {

std::string lines(std::initializer_list<std::string> items) {
  std::string body;
  for (const auto& item : items) {
    if (&item != items.begin()) body += '\n';
    body += item;
  }
  return body;
}

// A peer's text set apart from the sentence around it (U+2068 ... U+2069): a right-to-left name
// stays right to left without turning the fixed words after it around.
std::string isolated(std::string_view peer_text) { return "\u2068" + displayable_peer_text(peer_text) + "\u2069"; }

std::string requester(std::string_view display_name, std::string_view device_id) {
  return isolated(display_name) + " (" + isolated(device_id) + ")";
}

}  // namespace

platform::YesNoQuestion terms_question() {
  return {"lumanor B2B pilot terms",
          lines({"Legal version: " + std::string(client_core::CURRENT_LEGAL_VERSION), "",
                 "lumanor may be used only for devices your organization owns or is authorized to administer. "
                 "Every screen-sharing session requires separate visible local approval.",
                 "", "Terms: " + std::string(settings::TERMS_URL), "Privacy: " + std::string(settings::PRIVACY_URL),
                 "Support and downloads: " + std::string(settings::SUPPORT_URL), "",
                 "Do you have authority to accept the B2B pilot terms for your organization?"}),
          platform::YesNoIcon::information};
}

platform::YesNoQuestion screen_sharing_question(std::string_view controller_display_name,
                                                std::string_view controller_device_id) {
  return {"lumanor screen sharing request",
          lines({requester(controller_display_name, controller_device_id) + " requests to view this screen.", "",
                 "Accept only if you initiated support. The operator can see everything displayed until you stop. "
                 "A permanent tray indicator and Stop action remain visible.",
                 "",
                 "This authorizes only the current session; it is not blanket GDPR consent. "
                 "Clipboard and file transfer are not available.",
                 "", "Privacy: " + std::string(settings::PRIVACY_URL)}),
          platform::YesNoIcon::warning};
}

platform::YesNoQuestion input_question(std::string_view controller_display_name,
                                       std::string_view controller_device_id) {
  return {"lumanor mouse and keyboard request",
          lines({requester(controller_display_name, controller_device_id) +
                     " separately requests control of the mouse and keyboard for this session.",
                 "",
                 "Choose Yes only while you are watching this device. The permanent tray indicator will show "
                 "SCREEN + INPUT and its Stop action ends both immediately. System shortcuts, clipboard, file "
                 "transfer and command execution are blocked.",
                 "", "Choose No to continue with screen viewing only."}),
          platform::YesNoIcon::warning};
}

}  // namespace lumanor::agent
