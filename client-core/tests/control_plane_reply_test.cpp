#include "lumanor/client_core/plane/control_plane_reply.h"

#include <gtest/gtest.h>

namespace lumanor::client_core {
namespace {

Error failure_of(const HttpReply& reply) {
  try {
    decode_response(reply);
  } catch (const Error& error) {
    return error;
  }
  return Error("decoded");
}

TEST(ControlPlaneReply, NamesStatusesOutside2xxWithPhraseAndBody) {
  const std::pair<HttpReply, std::string> cases[] = {
      {{500, "abc"}, "control plane returned 500 Internal Server Error: abc"},
      {{404, ""}, "control plane returned 404 Not Found: "},
      {{418, "tea"}, "control plane returned 418 I'm a teapot: tea"},
      {{302, "{}"}, "control plane returned 302 Found: {}"},
      {{599, "x"}, "control plane returned 599 <unknown status code>: x"},
      {{444, ""}, "control plane returned 444 <unknown status code>: "},  // a proxy's own
      {{499, ""}, "control plane returned 499 <unknown status code>: "},
      {{199, ""}, "control plane returned 199 <unknown status code>: "},
      // Ill-formed UTF-8 shows as U+FFFD, one per broken sequence.
      {{503,
        "a\xFF"
        "b\xE2\x82"
        "c\xF0\x9F\x98\x80"},
       "control plane returned 503 Service Unavailable: a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xF0\x9F\x98\x80"},
      {{400, "\xED\xA0\x80"}, "control plane returned 400 Bad Request: \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Terminal controls never reach the screen, and a huge body is cut.
      {{500, "a\x1B]0;x\x07\rb"},
       "control plane returned 500 Internal Server Error: a\xEF\xBF\xBD]0;x\xEF\xBF\xBD\xEF\xBF\xBD"
       "b"},
      {{502, std::string(64 << 20, 'x')},
       "control plane returned 502 Bad Gateway: " + std::string(4096, 'x') + "\xE2\x80\xA6"},
  };
  for (const auto& [reply, text] : cases) {
    const auto error = failure_of(reply);
    EXPECT_EQ(error.message(), text);
    EXPECT_TRUE(error.causes().empty());
  }
}

TEST(ControlPlaneReply, ReadsAnyJsonValueFromAny2xxReply) {
  EXPECT_EQ(decode_response({200, R"({"device_id":"d"})"}), (nlohmann::json{{"device_id", "d"}}));
  EXPECT_EQ(decode_response({201, " null "}), nullptr);
  EXPECT_EQ(decode_response({299, "[1]"}), nlohmann::json::array({1}));
}

TEST(ControlPlaneReply, RefusesBodiesThatAreNotJson) {
  for (const auto body : {"", "abc", "{} x", "{\"a\":"}) {
    const auto error = failure_of({204, body});
    EXPECT_EQ(error.message(), INVALID_JSON_RESPONSE) << body;
    EXPECT_EQ(error.causes().size(), 1u) << body;
  }
}

// Readers quote what the server sent in their messages; it reaches the screen made printable.
TEST(ControlPlaneReply, ReaderMessagesQuotingTheServerArePrintable) {
  try {
    decode_response_as(HttpReply{200, "{}"}, [](std::string_view) -> int {
      throw Error("unknown variant `\x1B]0;owned\x07`, expected `pending`");
    });
    ADD_FAILURE();
  } catch (const Error& error) {
    EXPECT_EQ(one_line(error),
              "invalid control-plane JSON response: unknown variant `\uFFFD]0;owned\uFFFD`, expected `pending`");
  }
}

}  // namespace
}  // namespace lumanor::client_core
