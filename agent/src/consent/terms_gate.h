#pragma once
// The local terms gate: no command works for anybody until the local user has accepted the
// current terms version on this device.

#include <filesystem>

#include "consent/yes_no_dialog.h"
#include "lumanor/client_core/identity/device_record.h"

namespace lumanor::agent {

// Asks the terms question; true only for Yes.
bool show_terms_dialog(YesNoDialog& dialog);

// Returns at once when `record` already holds the current version. Otherwise asks; on Yes
// records the current version in `record` and saves it to `identity_path`; on No throws
// "current lumanor B2B pilot terms were not accepted" and leaves record and file unchanged.
// Only records the acceptance locally: telling the control plane is the command's business.
void ensure_terms_accepted(const std::filesystem::path& identity_path, client_core::DeviceRecord& record,
                           YesNoDialog& dialog);

}  // namespace lumanor::agent
