#pragma once
// Reader of the sealed input-event text: one JSON value (surrounding JSON whitespace allowed,
// nesting at most 128 deep, strings valid UTF-8), an object whose "kind" member, wherever it
// stands, names the kind and whose other members are the kind's fields (all required, unknown
// ones skipped), or an array of the kind name followed by the fields in order.
// Immutable once built; any thread.

#include <cstdint>
#include <expected>
#include <span>

#include "lumanor/protocol/input_event.h"
#include "lumanor/protocol/json/json_error.h"
#include "lumanor/protocol/json/tagged_reader.h"

namespace lumanor::protocol {

const TaggedReader<InputEvent>& input_event_reader();

// From the decrypted bytes; the reader's error says what is wrong and where.
std::expected<InputEvent, JsonError> input_event_from_json(std::span<const std::uint8_t> text);

}  // namespace lumanor::protocol
