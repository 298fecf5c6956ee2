#pragma once
// The two ways into any reader (a RecordReader, TaggedReader or value reader):
//   read_json_text  - from text: the strict parse of parse_json_text, then the reader; repeated
//                     keys are refused, errors end with " at line L column C", and an array
//                     record with too many elements is "trailing characters".
//   read_json_value - from an already parsed nlohmann::json: no places, repeated keys were already
//                     merged by the DOM (the last kept), too many elements is "invalid length".
//                     Pass an rvalue to move large strings instead of copying them.
//
//   struct Turn { std::string username; std::vector<std::string> urls; };
//   const RecordReader<Turn>& turn_reader() {
//     static const RecordReader<Turn> reader("Turn", {record_field("username", &Turn::username),
//                                                     record_field("urls", &Turn::urls)});
//     return reader;
//   }
//   std::expected<Turn, JsonError> turn = read_json_text(turn_reader(), body);
//   if (!turn) report(turn.error().text());

#include <expected>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "lumanor/protocol/json/json_dom.h"
#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/json_parser.h"
#include "lumanor/protocol/json/value_readers.h"

namespace lumanor::protocol {

template <class Reader>
std::expected<read_result_t<Reader>, JsonError> read_json_text(const Reader& reader, std::string_view text) {
  auto tree = parse_json_text(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  return reader(*tree);
}

template <class Reader>
std::expected<read_result_t<Reader>, JsonError> read_json_value(const Reader& reader, const nlohmann::json& value) {
  JsonValue tree = from_dom(value);
  return reader(tree);
}

template <class Reader>
std::expected<read_result_t<Reader>, JsonError> read_json_value(const Reader& reader, nlohmann::json&& value) {
  JsonValue tree = from_dom(std::move(value));
  return reader(tree);
}

}  // namespace lumanor::protocol
