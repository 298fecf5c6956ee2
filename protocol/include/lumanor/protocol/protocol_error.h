#pragma once
// The one error type of every fallible operation of the protocol library.
// A plain value: its display text is fixed per kind and never carries inner details; only
// InvalidBase64 has a cause (the decoding error), which callers show as a separate cause.

#include <optional>
#include <string>
#include <string_view>

#include "lumanor/protocol/base64url.h"

namespace lumanor::protocol {

enum class ProtocolErrorKind {
  InvalidJson,
  InvalidBase64,
  KeyDerivation,
  Encryption,
  Authentication,
  NonceMismatch,
  InvalidInput,
  InputReplay,
};

class ProtocolError {
 public:
  constexpr explicit ProtocolError(ProtocolErrorKind kind) : kind_(kind) {}
  static constexpr ProtocolError invalid_base64(Base64DecodeError cause) {
    ProtocolError error(ProtocolErrorKind::InvalidBase64);
    error.base64_cause_ = cause;
    return error;
  }

  constexpr ProtocolErrorKind kind() const { return kind_; }
  // The fixed display text of the kind.
  std::string_view text() const;
  // The debug form: the kind's name, and for InvalidBase64 the decoding error in parentheses.
  std::string debug() const;
  // The decoding error behind InvalidBase64; empty for every other kind.
  const std::optional<Base64DecodeError>& base64_cause() const { return base64_cause_; }

  friend bool operator==(const ProtocolError&, const ProtocolError&) = default;

 private:
  ProtocolErrorKind kind_;
  std::optional<Base64DecodeError> base64_cause_;
};

}  // namespace lumanor::protocol
