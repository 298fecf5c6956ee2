#include "lumanor/protocol/protocol_error.h"

namespace lumanor::protocol {

std::string_view ProtocolError::text() const {
  switch (kind_) {
    case ProtocolErrorKind::InvalidJson:
      return "JSON value is not canonicalizable";
    case ProtocolErrorKind::InvalidBase64:
      return "invalid base64url value";
    case ProtocolErrorKind::KeyDerivation:
      return "key derivation failed";
    case ProtocolErrorKind::Encryption:
      return "frame encryption failed";
    case ProtocolErrorKind::Authentication:
      return "frame authentication failed";
    case ProtocolErrorKind::NonceMismatch:
      return "nonce does not match frame sequence";
    case ProtocolErrorKind::InvalidInput:
      return "input event is invalid";
    case ProtocolErrorKind::InputReplay:
      return "input event was replayed or reordered";
  }
  return {};
}

std::string ProtocolError::debug() const {
  switch (kind_) {
    case ProtocolErrorKind::InvalidJson:
      return "InvalidJson";
    case ProtocolErrorKind::InvalidBase64:
      return "InvalidBase64(" + (base64_cause_ ? base64_cause_->text() : std::string()) + ")";
    case ProtocolErrorKind::KeyDerivation:
      return "KeyDerivation";
    case ProtocolErrorKind::Encryption:
      return "Encryption";
    case ProtocolErrorKind::Authentication:
      return "Authentication";
    case ProtocolErrorKind::NonceMismatch:
      return "NonceMismatch";
    case ProtocolErrorKind::InvalidInput:
      return "InvalidInput";
    case ProtocolErrorKind::InputReplay:
      return "InputReplay";
  }
  return {};
}

}  // namespace lumanor::protocol
