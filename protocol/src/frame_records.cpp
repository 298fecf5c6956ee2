#include "lumanor/protocol/frame_records.h"

namespace lumanor::protocol {

nlohmann::json frame_header_to_json(const FrameHeader& header) {
  return {
      {"session_id", uuid_to_string(header.session_id)},
      {"sequence", header.sequence},
      {"width", header.width},
      {"height", header.height},
      {"monitor_index", header.monitor_index},
      {"monitor_count", header.monitor_count},
      {"pixel_format", header.pixel_format},
      {"compressed", header.compressed},
  };
}

nlohmann::json encrypted_frame_to_json(EncryptedFrame frame) {
  nlohmann::json object = nlohmann::json::object();
  object["header"] = frame_header_to_json(frame.header);
  object["nonce"] = std::move(frame.nonce);
  object["ciphertext"] = std::move(frame.ciphertext);
  return object;
}

}  // namespace lumanor::protocol
