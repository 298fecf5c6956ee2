#include "lumanor/protocol/wire_record_readers.h"

#include <gtest/gtest.h>

#include "lumanor/protocol/json/read_json.h"

namespace lumanor::protocol {
namespace {

const Uuid kSession = *parse_uuid("7d444840-9dc0-11d1-b245-5ffdce74fad2");
const FrameHeader kHeader{kSession, 42, 960, 540, 1, 2, "rgba8", true};
const EncryptedFrame kFrame{kHeader, "AAAAAAAAAAAAAAAA", "c2VhbGVk"};
const EncryptedInput kInput{{kSession, 7, "pointer_move"}, "AAAAAAAAAAAAAAAA", "c2VhbGVk"};

std::string error_of(const std::expected<FrameHeader, JsonError>& read) {
  return read ? std::string("read") : read.error().text();
}

TEST(WireRecordReaders, WrittenRecordsReadBackAndListTheirMembersInOrder) {
  const auto frame_json = encrypted_frame_to_json(kFrame);
  EXPECT_EQ(frame_json.dump(),
            R"({"ciphertext":"c2VhbGVk","header":{"compressed":true,"height":540,"monitor_count":2,)"
            R"("monitor_index":1,"pixel_format":"rgba8","sequence":42,)"
            R"("session_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2","width":960},"nonce":"AAAAAAAAAAAAAAAA"})");
  EXPECT_EQ(encrypted_frame_from_json(frame_json).value(), kFrame);
  EXPECT_EQ(frame_header_from_json(frame_header_to_json(kHeader)).value(), kHeader);

  const auto input_json = encrypted_input_to_json(kInput);
  EXPECT_EQ(input_json.dump(), R"({"ciphertext":"c2VhbGVk","header":{"kind":"pointer_move","sequence":7,)"
                               R"("session_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2"},"nonce":"AAAAAAAAAAAAAAAA"})");
  EXPECT_EQ(encrypted_input_from_json(input_json).value(), kInput);
  EXPECT_EQ(input_header_from_json(input_header_to_json(kInput.header)).value(), kInput.header);
}

TEST(WireRecordReaders, HeadersReadInAnyOrderWithExtraMembersAndAnyUuidForm) {
  const std::string_view texts[] = {
      R"({"width":960,"height":540,"session_id":"7d444840-9dc0-11d1-b245-5ffdce74fad2","sequence":42,)"
      R"("monitor_index":1,"monitor_count":2,"pixel_format":"rgba8","compressed":true,"extra":[1,{}]})",
      R"({"compressed":true,"height":540,"monitor_count":2,"monitor_index":1,"pixel_format":"rgba8",)"
      R"("sequence":42,"session_id":"7D444840-9DC0-11D1-B245-5FFDCE74FAD2","width":960})",
      R"(["urn:uuid:7d444840-9dc0-11d1-b245-5ffdce74fad2",42,960,540,1,2,"rgba8",true])",
      R"(["{7d444840-9dc0-11d1-b245-5ffdce74fad2}",42,960,540,1,2,"rgba8",true])",
      R"(["7d4448409dc011d1b2455ffdce74fad2",42,960,540,1,2,"rgba8",true])",
  };
  for (const auto text : texts) {
    EXPECT_EQ(read_json_text(frame_header_reader(), text).value(), kHeader) << text;
    EXPECT_EQ(frame_header_from_json(nlohmann::json::parse(text)).value(), kHeader) << text;
  }
  const auto array_frame = nlohmann::json::parse(
      R"([["7d444840-9dc0-11d1-b245-5ffdce74fad2",42,960,540,1,2,"rgba8",true],"AAAAAAAAAAAAAAAA","c2VhbGVk"])");
  EXPECT_EQ(encrypted_frame_from_json(array_frame).value(), kFrame);
  const auto array_input = nlohmann::json::parse(
      R"([["7d444840-9dc0-11d1-b245-5ffdce74fad2",7,"pointer_move"],"AAAAAAAAAAAAAAAA","c2VhbGVk"])");
  EXPECT_EQ(encrypted_input_from_json(array_input).value(), kInput);
}

TEST(WireRecordReaders, RefusalsNameTheFieldOrTheRecord) {
  auto header = frame_header_to_json(kHeader);
  const auto with = [&](const char* key, nlohmann::json value) {
    auto changed = header;
    changed[key] = std::move(value);
    return error_of(frame_header_from_json(changed));
  };
  auto without_compressed = header;
  without_compressed.erase("compressed");
  EXPECT_EQ(error_of(frame_header_from_json(without_compressed)), "missing field `compressed`");
  EXPECT_NE(with("width", -1).find("u32"), std::string::npos);
  EXPECT_NE(with("width", 4294967296ULL).find("u32"), std::string::npos);
  EXPECT_NE(with("monitor_index", 65536).find("u16"), std::string::npos);
  EXPECT_NE(with("sequence", 1.5).find("invalid type: floating point"), std::string::npos);
  EXPECT_NE(with("compressed", 1).find("invalid type: integer `1`"), std::string::npos);
  EXPECT_NE(with("pixel_format", nullptr).find("invalid type: null"), std::string::npos);
  EXPECT_NE(with("session_id", "7d444840-9dc0-11d1-b245").find("expected a UUID"), std::string::npos);
  EXPECT_NE(with("session_id", 5).find("expected a UUID string"), std::string::npos);

  EXPECT_EQ(error_of(frame_header_from_json("frame")), "invalid type: string \"frame\", expected struct FrameHeader");
  EXPECT_EQ(error_of(frame_header_from_json(nlohmann::json::array({"7d444840-9dc0-11d1-b245-5ffdce74fad2", 1}))),
            "invalid length 2, expected struct FrameHeader with 8 elements");
  const auto frame_error = encrypted_frame_from_json(nlohmann::json::array({nullptr})).error().text();
  EXPECT_EQ(frame_error, "invalid type: null, expected struct FrameHeader");
  EXPECT_EQ(encrypted_frame_from_json(nlohmann::json::array()).error().text(),
            "invalid length 0, expected struct EncryptedFrame with 3 elements");
  EXPECT_EQ(encrypted_frame_from_json(true).error().text(),
            "invalid type: boolean `true`, expected struct EncryptedFrame");
  EXPECT_EQ(input_header_from_json(nlohmann::json::array()).error().text(),
            "invalid length 0, expected struct InputHeader with 3 elements");
  EXPECT_EQ(encrypted_input_from_json(nlohmann::json::object()).error().text(), "missing field `header`");
  EXPECT_EQ(encrypted_input_from_json(nlohmann::json::array()).error().text(),
            "invalid length 0, expected struct EncryptedInput with 3 elements");
  EXPECT_EQ(encrypted_input_from_json(3).error().text(), "invalid type: integer `3`, expected struct EncryptedInput");
}

}  // namespace
}  // namespace lumanor::protocol
