#include "lumanor/protocol/json/json_dom.h"

#include <type_traits>
#include <utility>

#include "lumanor/protocol/json/json_parser.h"

namespace lumanor::protocol {
namespace {

// Converts a const DOM by copying its strings, a mutable one by moving them out.
template <class Dom>
JsonValue convert(Dom& dom) {
  constexpr bool steal = !std::is_const_v<Dom>;
  JsonValue value;
  switch (dom.type()) {
    case nlohmann::json::value_t::boolean:
      value.kind = JsonKind::Boolean;
      value.boolean = dom.template get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      value.kind = JsonKind::Unsigned;
      value.unsigned_number = dom.template get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer: {
      const auto number = dom.template get<std::int64_t>();
      value.kind = number < 0 ? JsonKind::Signed : JsonKind::Unsigned;
      value.signed_number = number < 0 ? number : 0;
      value.unsigned_number = number < 0 ? 0 : static_cast<std::uint64_t>(number);
      break;
    }
    case nlohmann::json::value_t::number_float:
      value.kind = JsonKind::Float;
      value.float_number = dom.template get<double>();
      break;
    case nlohmann::json::value_t::string: {
      value.kind = JsonKind::String;
      auto& text = dom.template get_ref<std::conditional_t<steal, std::string&, const std::string&>>();
      if constexpr (steal) {
        value.string = std::move(text);
      } else {
        value.string = text;
      }
      break;
    }
    case nlohmann::json::value_t::array:
      value.kind = JsonKind::Array;
      value.elements.reserve(dom.size());
      for (auto& element : dom) value.elements.push_back(convert(element));
      break;
    case nlohmann::json::value_t::object:
      value.kind = JsonKind::Object;
      value.members.reserve(dom.size());
      for (auto& [key, member] : dom.items()) {
        value.members.push_back(JsonMember{key, {}, convert(member)});
      }
      break;
    default:
      break;
  }
  return value;
}

}  // namespace

JsonValue from_dom(const nlohmann::json& value) { return convert(value); }

JsonValue from_dom(nlohmann::json&& value) { return convert(value); }

nlohmann::json to_dom(JsonValue&& value) {
  switch (value.kind) {
    case JsonKind::Null:
      return nullptr;
    case JsonKind::Boolean:
      return value.boolean;
    case JsonKind::Unsigned:
      return value.unsigned_number;
    case JsonKind::Signed:
      return value.signed_number;
    case JsonKind::Float:
      return value.float_number;
    case JsonKind::String:
      return std::move(value.string);
    case JsonKind::Array: {
      nlohmann::json array = nlohmann::json::array();
      array.get_ref<nlohmann::json::array_t&>().reserve(value.elements.size());
      for (JsonValue& element : value.elements) array.push_back(to_dom(std::move(element)));
      return array;
    }
    case JsonKind::Object: {
      nlohmann::json object = nlohmann::json::object();
      for (JsonMember& member : value.members) {
        object[std::move(member.key)] = to_dom(std::move(member.value));
      }
      return object;
    }
  }
  return nullptr;
}

std::expected<nlohmann::json, JsonError> parse_json_dom(std::string_view text) {
  auto tree = parse_json_text(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return to_dom(std::move(*tree));
}

}  // namespace lumanor::protocol
