#include "lumanor/protocol/wire_record_readers.h"

#include "lumanor/protocol/json/read_json.h"
#include "lumanor/protocol/uuid_reader.h"

namespace lumanor::protocol {

const RecordReader<FrameHeader>& frame_header_reader() {
  static const RecordReader<FrameHeader> reader("FrameHeader",
                                                {
                                                    record_field("session_id", &FrameHeader::session_id),
                                                    record_field("sequence", &FrameHeader::sequence),
                                                    record_field("width", &FrameHeader::width),
                                                    record_field("height", &FrameHeader::height),
                                                    record_field("monitor_index", &FrameHeader::monitor_index),
                                                    record_field("monitor_count", &FrameHeader::monitor_count),
                                                    record_field("pixel_format", &FrameHeader::pixel_format),
                                                    record_field("compressed", &FrameHeader::compressed),
                                                });
  return reader;
}

const RecordReader<EncryptedFrame>& encrypted_frame_reader() {
  static const RecordReader<EncryptedFrame> reader(
      "EncryptedFrame", {
                            record_field("header", &EncryptedFrame::header, frame_header_reader()),
                            record_field("nonce", &EncryptedFrame::nonce),
                            record_field("ciphertext", &EncryptedFrame::ciphertext),
                        });
  return reader;
}

const RecordReader<InputHeader>& input_header_reader() {
  static const RecordReader<InputHeader> reader("InputHeader", {
                                                                   record_field("session_id", &InputHeader::session_id),
                                                                   record_field("sequence", &InputHeader::sequence),
                                                                   record_field("kind", &InputHeader::kind),
                                                               });
  return reader;
}

const RecordReader<EncryptedInput>& encrypted_input_reader() {
  static const RecordReader<EncryptedInput> reader(
      "EncryptedInput", {
                            record_field("header", &EncryptedInput::header, input_header_reader()),
                            record_field("nonce", &EncryptedInput::nonce),
                            record_field("ciphertext", &EncryptedInput::ciphertext),
                        });
  return reader;
}

std::expected<FrameHeader, JsonError> frame_header_from_json(const nlohmann::json& value) {
  return read_json_value(frame_header_reader(), value);
}

std::expected<EncryptedFrame, JsonError> encrypted_frame_from_json(nlohmann::json value) {
  return read_json_value(encrypted_frame_reader(), std::move(value));
}

std::expected<InputHeader, JsonError> input_header_from_json(const nlohmann::json& value) {
  return read_json_value(input_header_reader(), value);
}

std::expected<EncryptedInput, JsonError> encrypted_input_from_json(nlohmann::json value) {
  return read_json_value(encrypted_input_reader(), std::move(value));
}

}  // namespace lumanor::protocol
