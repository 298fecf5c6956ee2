#pragma once
// Sealing of input events (controller) and their opening (agent) under the session's input
// key. Unlike frames, input is guarded against replay and reordering: the agent accepts an
// event only with a sequence above the last one it accepted, and the guard moves only when an
// event is accepted, so a forged message can never block genuine ones.

#include <expected>
#include <string>

#include "lumanor/protocol/input_event.h"
#include "lumanor/protocol/input_records.h"
#include "lumanor/protocol/protocol_error.h"
#include "lumanor/protocol/session_keys.h"

namespace lumanor::protocol {

// The associated-data text that binds an input header to its sealed event.
std::string input_associated_data(const InputHeader& header);

// Needs the keys exclusively: the input key's next_sequence advances. InvalidInput (nothing
// changed) for an event that fails validation; Encryption (nothing changed) for a used-up
// sequence space; after that, a failure consumes the sequence.
std::expected<EncryptedInput, ProtocolError> seal_input(SessionKeys& keys, const InputEvent& event);

// Needs the keys exclusively: last_input_sequence moves to the event's sequence only when the
// event is returned. Authentication, InputReplay, InvalidBase64, NonceMismatch or InvalidInput.
std::expected<InputEvent, ProtocolError> open_input(SessionKeys& keys, const EncryptedInput& input);

}  // namespace lumanor::protocol
