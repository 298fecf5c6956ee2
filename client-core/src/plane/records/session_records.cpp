#include "lumanor/client_core/plane/records/session_records.h"

#include <algorithm>

#include "lumanor/client_core/plane/records/read_record.h"
#include "lumanor/protocol/json/reader_combinators.h"
#include "lumanor/client_core/plane/signed_request.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

using protocol::defaulted_field;
using protocol::list_of;
using protocol::record_field;
using protocol::RecordReader;

bool holds_remote_input(const std::vector<std::string>& permissions) {
  return std::ranges::find(permissions, REMOTE_INPUT) != permissions.end();
}

const RecordReader<PendingSession>& pending_session_reader() {
  static const RecordReader<PendingSession> reader(
      "PendingSession",
      {record_field("session_id", &PendingSession::session_id),
       record_field("controller_device_id", &PendingSession::controller_device_id),
       record_field("controller_display_name", &PendingSession::controller_display_name),
       record_field("requested_at", &PendingSession::requested_at),
       record_field("expires_at", &PendingSession::expires_at),
       defaulted_field("requested_permissions", &PendingSession::requested_permissions, default_permissions)});
  return reader;
}

const RecordReader<SessionAccepted>& session_accepted_reader() {
  static const RecordReader<SessionAccepted> reader(
      "SessionAccepted",
      {record_field("session_id", &SessionAccepted::session_id), record_field("state", &SessionAccepted::state),
       record_field("ticket", &SessionAccepted::ticket),
       record_field("turn", &SessionAccepted::turn, turn_credential_reader()),
       defaulted_field("requested_permissions", &SessionAccepted::requested_permissions, default_permissions),
       defaulted_field("granted_permissions", &SessionAccepted::granted_permissions, default_permissions),
       record_field("expires_in_seconds", &SessionAccepted::expires_in_seconds)});
  return reader;
}

}  // namespace

bool PendingSession::requests_input() const { return holds_remote_input(requested_permissions); }

bool SessionAccepted::allows_input() const { return holds_remote_input(granted_permissions); }

const RecordReader<TurnCredential>& turn_credential_reader() {
  static const RecordReader<TurnCredential> reader(
      "TurnCredential",
      {record_field("username", &TurnCredential::username), record_field("credential", &TurnCredential::credential),
       record_field("realm", &TurnCredential::realm), record_field("urls", &TurnCredential::urls),
       record_field("expires_at", &TurnCredential::expires_at)});
  return reader;
}

TurnCredential turn_credential_from_json(const nlohmann::json& value) {
  return read_record_value(turn_credential_reader(), value);
}

SessionRequested session_requested_from_json(const nlohmann::json& reply) {
  const auto member = [&reply](const char* name) -> const nlohmann::json* {
    if (!reply.is_object()) return nullptr;
    const auto found = reply.find(name);
    return found == reply.end() ? nullptr : &*found;
  };
  const auto* id = member("session_id");
  if (id == nullptr || !id->is_string()) throw Error("missing session id");
  SessionRequested requested{id->get<std::string>(), std::nullopt};
  // A parsed integer of at least 0 is unsigned; a negative one, a fraction or an exponent is not.
  if (const auto* expires = member("expires_in_seconds"); expires != nullptr && expires->is_number_unsigned()) {
    requested.expires_in_seconds = expires->get<std::uint64_t>();
  }
  return requested;
}

PendingSession pending_session_from_json(const nlohmann::json& value) {
  return read_record_value(pending_session_reader(), value);
}

std::vector<PendingSession> pending_sessions_from_json(const nlohmann::json& sessions) {
  return read_record_value(list_of(pending_session_reader()), sessions);
}

SessionAccepted session_accepted_from_json(std::string_view text) {
  return read_record_text(session_accepted_reader(), text);
}

nlohmann::json connectivity_report_to_json(const ConnectivityReport& report) {
  const auto or_null = [](const auto& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); };
  return {{"transport", report.transport},
          {"route", report.route},
          {"local_candidate_type", or_null(report.local_candidate_type)},
          {"remote_candidate_type", or_null(report.remote_candidate_type)},
          {"protocol", or_null(report.protocol)},
          {"rtt_ms", or_null(report.rtt_ms)}};
}

}  // namespace lumanor::client_core
