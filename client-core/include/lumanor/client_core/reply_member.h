#pragma once
// How the commands print a member of a control-plane reply whose kind they do not check.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumanor::client_core {

// The member written as compact JSON text: a string in double quotes with JSON escapes, any
// other value as its JSON text, and "null" when the reply is not an object or lacks it.
std::string member_json_text(const nlohmann::json& reply, std::string_view member);

}  // namespace lumanor::client_core
