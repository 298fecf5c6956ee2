#pragma once
// The controller's legal gate: register, pair and connect need an identity that has accepted
// the current terms; the controller never asks, the operator accepts with `accept-legal`.

#include "lumanor/client_core/identity/device_record.h"

namespace lumanor::controller {

// Throws the gate's error, naming the version and both links, unless `record` accepted
// CURRENT_LEGAL_VERSION exactly.
void require_accepted_legal_version(const client_core::DeviceRecord& record);

// The refusal of `accept-legal` without --authority-confirmed.
std::string authority_confirmation_required();

}  // namespace lumanor::controller
