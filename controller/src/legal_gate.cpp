#include "legal_gate.h"

#include "lumanor/client_core/settings.h"
#include "lumanor/protocol/error.h"

namespace lumanor::controller {

void require_accepted_legal_version(const client_core::DeviceRecord& record) {
  if (record.accepted_legal_version == client_core::CURRENT_LEGAL_VERSION) return;
  throw Error("legal version " + std::string(client_core::CURRENT_LEGAL_VERSION) +
              " is not accepted for this protected identity; review Terms " + std::string(settings::TERMS_URL) +
              " and Privacy " + std::string(settings::PRIVACY_URL) +
              ", then use the dashboard or `accept-legal --authority-confirmed`");
}

std::string authority_confirmation_required() {
  return "explicit organizational authority confirmation is required; review legal version " +
         std::string(client_core::CURRENT_LEGAL_VERSION) + ", Terms " + std::string(settings::TERMS_URL) +
         ", and Privacy " + std::string(settings::PRIVACY_URL) + ", then rerun with --authority-confirmed";
}

}  // namespace lumanor::controller
