#include "lumanor/client_core/reply_member.h"

namespace lumanor::client_core {

std::string member_json_text(const nlohmann::json& reply, std::string_view member) {
  if (!reply.is_object()) return "null";
  const auto found = reply.find(member);
  if (found == reply.end()) return "null";
  // Replacing bytes that are not UTF-8 keeps a damaged reply printable instead of failing.
  return found->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace lumanor::client_core
