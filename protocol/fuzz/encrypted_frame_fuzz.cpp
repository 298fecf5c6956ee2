// Any relay envelope text: reading and opening never misbehave, a frame that is read writes back
// to an equal one, and opening is stateless (the same frame gives the same result twice, also
// into a buffer kept from the inputs before).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz_keys.h"
#include "lumanor/protocol/frame_sealing.h"
#include "lumanor/protocol/json/read_json.h"
#include "lumanor/protocol/wire_record_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lumanor::protocol;
  static const ChannelKey key = fuzzing::fuzz_channel_key();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto frame = read_json_text(encrypted_frame_reader(), text);
  if (!frame) return 0;
  const auto again = encrypted_frame_from_json(encrypted_frame_to_json(*frame));
  if (!again || *again != *frame) std::abort();
  const auto opened = open_frame(key, *frame);
  if (opened != open_frame(key, *frame)) std::abort();
  static std::vector<std::uint8_t> kept;
  const auto into_kept = open_frame(key, *frame, kept);
  if (into_kept.has_value() != opened.has_value()) std::abort();
  if (opened ? kept != *opened : into_kept.error() != opened.error() || !kept.empty()) std::abort();
  return 0;
}
