#pragma once
// Readers of the sealed frame and input records and their headers. Each accepts the object form
// (members in any order, unknown members skipped, every field required) and the array form
// (the field values in declaration order). Errors name the record: "struct FrameHeader",
// "struct EncryptedFrame with 3 elements", ... The reader objects nest in other records (a relay
// message's envelope) and serve text or trees through read_json_text / read_json_value.
// Immutable once built; any thread.

#include <expected>

#include <nlohmann/json.hpp>

#include "lumanor/protocol/frame_records.h"
#include "lumanor/protocol/input_records.h"
#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/record_reader.h"

namespace lumanor::protocol {

const RecordReader<FrameHeader>& frame_header_reader();
const RecordReader<EncryptedFrame>& encrypted_frame_reader();
const RecordReader<InputHeader>& input_header_reader();
const RecordReader<EncryptedInput>& encrypted_input_reader();

// From values the session message parser has already produced. The envelope readers take the
// value by value so that a caller done with it can move its large texts in.
std::expected<FrameHeader, JsonError> frame_header_from_json(const nlohmann::json& value);
std::expected<EncryptedFrame, JsonError> encrypted_frame_from_json(nlohmann::json value);
std::expected<InputHeader, JsonError> input_header_from_json(const nlohmann::json& value);
std::expected<EncryptedInput, JsonError> encrypted_input_from_json(nlohmann::json value);

}  // namespace lumanor::protocol
