/*
 * Checks that require_accepted_legal_version lets a device record through only when its stored
 * accepted version equals the current one exactly. Any other stored value must raise an Error
 * whose message names the required version and ends by pointing to the dashboard or accept-legal.
 */
#include "legal_gate.h"

#include <gtest/gtest.h>

#include "lumanor/protocol/error.h"

namespace lumanor::controller {
namespace {

TEST(LegalGate, PassesOnlyTheCurrentVersionExactly) {
  client_core::DeviceRecord record;
  record.accepted_legal_version = "2026-08-25-input-pilot";
  EXPECT_NO_THROW(require_accepted_legal_version(record));

  // The three values rejected here are nothing stored, an older version, and the current one with
  // a trailing space, so even a near match fails.
  for (const auto& stored : {std::optional<std::string>(), std::optional<std::string>("2025-01-01-pilot"),
                             std::optional<std::string>("2026-08-25-input-pilot ")}) {
    record.accepted_legal_version = stored;
    try {
      require_accepted_legal_version(record);
      ADD_FAILURE() << "gate passed " << stored.value_or("(none)");
    } catch (const Error& error) {
      EXPECT_TRUE(error.message().starts_with(
          "legal version 2026-08-25-input-pilot is not accepted for this protected identity; review Terms https://"));
      EXPECT_TRUE(error.message().ends_with(
          "/lumanor/privacy, then use the dashboard or `accept-legal --authority-confirmed`"));
    }
  }
}

}  // namespace
}  // namespace lumanor::controller
