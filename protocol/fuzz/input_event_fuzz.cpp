// Any decrypted bytes: the reader never misbehaves, and a valid event it reads is written to a
// text that reads back as the same event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "lumanor/protocol/input_event_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumanor::protocol;
  const auto event = input_event_from_json(std::span(data, size));
  if (!event || !validate_input_event(*event)) return 0;
  const auto text = input_event_text(*event);
  if (!text) std::abort();
  const auto again =
      input_event_from_json(std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
  if (!again || *again != *event) std::abort();
  return 0;
}
