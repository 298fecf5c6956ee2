#include "consent/terms_gate.h"

#include "consent/questions.h"
#include "lumanor/client_core/identity/identity_store.h"
#include "lumanor/protocol/error.h"

namespace lumanor::agent {

bool show_terms_dialog(YesNoDialog& dialog) { return dialog.ask(terms_question()); }

void ensure_terms_accepted(const std::filesystem::path& identity_path, client_core::DeviceRecord& record,
                           YesNoDialog& dialog) {
  if (record.accepted_legal_version == client_core::CURRENT_LEGAL_VERSION) return;
  if (!show_terms_dialog(dialog)) throw Error("current lumanor B2B pilot terms were not accepted");
  client_core::mark_legal_version_accepted(record);
  client_core::save_identity(identity_path, record);
}

}  // namespace lumanor::agent
