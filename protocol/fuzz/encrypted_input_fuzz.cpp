// Any relay envelope text: reading and opening never misbehave, an input that is read writes
// back to an equal one, and the replay guard moves exactly when an event is returned, to its
// sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz_keys.h"
#include "lumanor/protocol/input_sealing.h"
#include "lumanor/protocol/json/read_json.h"
#include "lumanor/protocol/wire_record_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumanor::protocol;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto input = read_json_text(encrypted_input_reader(), text);
  if (!input) return 0;
  const auto again = encrypted_input_from_json(encrypted_input_to_json(*input));
  if (!again || *again != *input) std::abort();
  auto keys = fuzzing::fuzz_session_keys();
  const auto opened = open_input(keys, *input);
  if (opened.has_value() != keys.last_input_sequence.has_value()) std::abort();
  if (opened &&
      (*keys.last_input_sequence != input->header.sequence || input_event_kind_name(*opened) != input->header.kind)) {
    std::abort();
  }
  if (opened && open_input(keys, *input).error().kind() != ProtocolErrorKind::InputReplay) std::abort();
  return 0;
}
