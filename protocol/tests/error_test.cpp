#include "lumanor/protocol/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace lumanor {
namespace {

TEST(ErrorReport, LaysOutTheCausesAsTheProgramsPrintThem) {
  struct Case {
    Error error;
    std::string_view report;
  };
  const Case cases[] = {
      {Error("LOCALAPPDATA is unavailable"), "Error: LOCALAPPDATA is unavailable\n"},
      {Error("cannot read identity at /x", {"No such file"}),
       "Error: cannot read identity at /x\n\nCaused by:\n    No such file\n"},
      {Error("outer", {"middle", "inner\nsecond line"}),
       "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n       second line\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_report(c.error), c.report);
}

TEST(ErrorReport, ContextStacksOutermostFirstAndJoinsOnOneLine) {
  try {
    with_context("invalid pending sessions response",
                 [] { with_context("middle", []() -> int { throw Error("missing field `kind`"); }); });
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(one_line(error), "invalid pending sessions response: middle: missing field `kind`");
  }
  EXPECT_EQ(os_error(ENOENT).message(), "No such file or directory (os error 2)");
}

TEST(ErrorReport, InvalidBase64ShowsTheDecoderTextAsItsCause) {
  const auto error = to_error(protocol::ProtocolError::invalid_base64(protocol::base64url_decode("A").error()));
  EXPECT_EQ(one_line(error), "invalid base64url value: Invalid input length: 1");
}

// The texts that reach the programs' error reports, kind by kind.
TEST(ProtocolErrorText, EveryKindHasItsFixedText) {
  using protocol::ProtocolErrorKind;
  const std::pair<ProtocolErrorKind, std::string_view> cases[] = {
      {ProtocolErrorKind::InvalidJson, "JSON value is not canonicalizable"},
      {ProtocolErrorKind::KeyDerivation, "key derivation failed"},
      {ProtocolErrorKind::Encryption, "frame encryption failed"},
      {ProtocolErrorKind::Authentication, "frame authentication failed"},
      {ProtocolErrorKind::NonceMismatch, "nonce does not match frame sequence"},
      {ProtocolErrorKind::InvalidInput, "input event is invalid"},
      {ProtocolErrorKind::InputReplay, "input event was replayed or reordered"},
  };
  for (const auto& [kind, text] : cases) {
    EXPECT_EQ(protocol::ProtocolError(kind).text(), text);
    EXPECT_EQ(to_error(protocol::ProtocolError(kind)).message(), text);
  }
}

}  // namespace
}  // namespace lumanor
