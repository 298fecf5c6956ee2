#pragma once
// The JSON record readers' two ways in, with their failures as Error (the reader's text, which
// ends with " at line L column C" when read from text). Pure; any thread.
//
// From text, a key named twice in one object is refused; from an already parsed value the last
// one has already won. Every reader skips keys it does not know.

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "lumanor/protocol/error.h"
#include "lumanor/protocol/json/read_json.h"

namespace lumanor::client_core {

template <class Reader>
protocol::read_result_t<Reader> read_record_text(const Reader& reader, std::string_view text) {
  auto record = protocol::read_json_text(reader, text);
  if (!record) throw Error(record.error().text());
  return std::move(*record);
}

template <class Reader>
protocol::read_result_t<Reader> read_record_value(const Reader& reader, const nlohmann::json& value) {
  auto record = protocol::read_json_value(reader, value);
  if (!record) throw Error(record.error().text());
  return std::move(*record);
}

}  // namespace lumanor::client_core
