#include <gtest/gtest.h>

#include "lumanor/client_core/sockets/presence_socket.h"
#include "lumanor/protocol/device_key.h"
#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

using nlohmann::json;

TEST(PresenceEvent, KeepsEveryOtherMemberAsItCame) {
  const auto event =
      presence_event_from_json(R"({"session_id":"s-1","type":"session.rejected","extra":[1,{"a":null}]})");
  EXPECT_EQ(event.type, "session.rejected");
  ASSERT_EQ(event.fields.size(), 2u);
  EXPECT_EQ(event.fields.at("session_id"), "s-1");
  EXPECT_EQ(event.fields.at("extra"), json::parse(R"([1,{"a":null}])"));
}

TEST(PresenceEvent, RefusesTextsThatAreNoEvent) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"session_id":"s"})", "missing field `type` at line 1 column 18"},
      {R"({"type":"a","type":"b"})", "duplicate field `type` at line 1 column 18"},
      {R"({"type":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
      {R"(["session.accepted"])", "invalid type: sequence, expected struct PresenceEvent at line 1 column 0"},
      {"not json", "expected ident at line 1 column 2"},
  };
  for (const auto& c : cases) {
    try {
      presence_event_from_json(c.text);
      ADD_FAILURE() << c.text;
    } catch (const Error& error) {
      EXPECT_EQ(error.message(), c.error) << c.text;
    }
  }
}

TEST(PresenceAuth, SignsAFreshRequestTextForTheDevice) {
  DeviceRecord record;
  record.secret = protocol::generate_signing_key().secret();
  try {
    presence_auth_message(record);
    ADD_FAILURE() << "an unregistered record signed in";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), "device is not registered");
  }

  record.device_id = "dev-1";
  const json first = presence_auth_message(record);
  const json second = presence_auth_message(record);
  EXPECT_EQ(first["type"], "authenticate");
  EXPECT_EQ(first["device_id"], "dev-1");
  EXPECT_TRUE(first["timestamp"].is_number_integer());
  EXPECT_EQ(first["signature"].get<std::string>().size(), 86u);
  EXPECT_NE(first["nonce"], second["nonce"]);
  EXPECT_TRUE(first.dump().starts_with(R"({"device_id":"dev-1","nonce":)"));
}

}  // namespace
}  // namespace lumanor::client_core
