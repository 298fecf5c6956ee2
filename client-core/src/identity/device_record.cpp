/*
 * Converts a device record to and from the JSON kept in the identity file, and wipes its secret
 * and texts. Writing builds the text straight into a SecretString. Reading follows nlohmann's SAX
 * events with a reader that fills the record field by field. The reader takes an object with a
 * required secret of exactly 32 integers from 0 to 255, and an optional string or null for
 * device_id and accepted_legal_version; unknown keys and their contents are skipped.
 */
#include "lumanor/client_core/identity/device_record.h"

#include <nlohmann/json.hpp>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core {
namespace {

void wipe_text(std::optional<std::string>& text) {
  if (!text) return;
  // The whole allocation, not just the characters in use.
  text->resize(text->capacity());
  protocol::secure_wipe(text->data(), text->size());
  text.reset();
}

void append_optional_text(protocol::SecretString& out, const std::optional<std::string>& text) {
  if (!text) {
    out += "null";
    return;
  }
  // dump gives the JSON-quoted, escaped text; an absent text is written as null, which the reader
  // takes back as unset.
  const auto quoted = nlohmann::json(*text).dump();
  out.append(quoted.begin(), quoted.end());
}

// Reads the record straight from the text, so the secret never sits in an unwiped JSON tree.
class DeviceRecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DeviceRecordReader(DeviceRecord& record) : record_(record) {}

  bool null() override { return scalar(Kind::Null, "null"); }
  bool boolean(bool value) override { return scalar(Kind::Other, value ? "boolean `true`" : "boolean `false`"); }
  bool number_integer(number_integer_t value) override {
    // Non-negative integers arrive through number_unsigned, so one here inside the secret is
    // negative and refused.
    if (in_secret()) return fail("invalid value: integer `" + std::to_string(value) + "`, expected u8");
    return scalar(Kind::Other, "integer `" + std::to_string(value) + "`");
  }
  bool number_unsigned(number_unsigned_t value) override {
    if (in_secret()) {
      if (value > 255) return fail("invalid value: integer `" + std::to_string(value) + "`, expected u8");
      // A 33rd element fails at once rather than at the array's end, so the 32 slots are never
      // overrun.
      if (secret_count_ >= 32) return fail("invalid length 33, expected an array of 32 bytes");
      record_.secret[secret_count_++] = static_cast<std::uint8_t>(value);
      return true;
    }
    return scalar(Kind::Other, "integer `" + std::to_string(value) + "`");
  }
  bool number_float(number_float_t, const string_t&) override {
    if (in_secret()) return fail("invalid type: floating point, expected u8");
    return scalar(Kind::Other, "floating point");
  }
  bool string(string_t& value) override {
    if (in_secret()) return fail("invalid type: string, expected u8");
    // A string is stored only when it sits directly under the root on device_id or
    // accepted_legal_version; on an unknown key or nested deeper, expected_here lets it pass.
    if (depth_ == 1 && field_ != Field::Secret && field_ != Field::Unknown) {
      (field_ == Field::DeviceId ? record_.device_id : record_.accepted_legal_version) = value;
      return true;
    }
    return scalar(Kind::Other, "string");
  }
  bool binary(binary_t&) override { return fail("invalid type: binary"); }
  bool start_object(std::size_t) override {
    // The root object enters depth 1; any other object goes through container, which refuses it
    // where a record field expects another type.
    if (depth_ == 0) return ++depth_, true;
    return container("map");
  }
  bool key(string_t& key) override {
    if (depth_ != 1) return true;
    field_ = key == "secret"                   ? Field::Secret
             : key == "device_id"              ? Field::DeviceId
             : key == "accepted_legal_version" ? Field::AcceptedLegalVersion
                                               : Field::Unknown;
    if (field_ == Field::Unknown) return true;
    // Each known field gets one bit from its enum value (secret 1, device_id 2,
    // accepted_legal_version 4); unknown keys are not tracked, so they may repeat.
    const auto bit = 1u << static_cast<unsigned>(field_);
    if (seen_ & bit) return fail("duplicate field `" + key + "`");
    seen_ |= bit;
    return true;
  }
  bool end_object() override {
    // Closing the root, back at depth 0, checks bit 1, the secret's; the two texts may be missing
    // and stay unset.
    if (--depth_ == 0 && !(seen_ & 1u)) return fail("missing field `secret`");
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && field_ == Field::Secret) {
      secret_count_ = 0;
      ++depth_;
      return true;
    }
    return container("sequence");
  }
  bool end_array() override {
    // The length is checked at the close, so an array of 31 bytes fails with "invalid length 31".
    if (in_secret() && secret_count_ != 32) {
      return fail("invalid length " + std::to_string(secret_count_) + ", expected an array of 32 bytes");
    }
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

  const std::string& message() const { return message_; }

 private:
  enum class Field { Secret, DeviceId, AcceptedLegalVersion, Unknown };
  enum class Kind { Null, Other };

  bool in_secret() const { return depth_ == 2 && field_ == Field::Secret; }
  bool fail(std::string message) {
    // Only the first message is kept, so the error names the earliest fault even if later
    // callbacks fail too.
    if (message_.empty()) message_ = std::move(message);
    return false;
  }
  bool expected_here(const std::string& found) {
    if (depth_ == 0) return fail("invalid type: " + found + ", expected struct DeviceRecord");
    if (depth_ > 1) return true;
    switch (field_) {
      case Field::Secret:
        return fail("invalid type: " + found + ", expected an array of 32 bytes");
      case Field::DeviceId:
      case Field::AcceptedLegalVersion:
        return fail("invalid type: " + found + ", expected a string");
      case Field::Unknown:
        return true;
    }
    return true;
  }
  bool scalar(Kind kind, const std::string& found) {
    if (in_secret()) return fail("invalid type: " + found + ", expected u8");
    // null stands for an absent text; it leaves the field unset.
    if (kind == Kind::Null && depth_ == 1 && field_ != Field::Secret) return true;
    return expected_here(found);
  }
  bool container(const std::string& found) {
    if (in_secret()) return fail("invalid type: " + found + ", expected u8");
    // The field's type is checked before the container is entered; depth_ then tracks it so its
    // contents are skipped, and its end steps back out.
    if (!expected_here(found)) return false;
    ++depth_;
    return true;
  }

  DeviceRecord& record_;
  int depth_ = 0;
  Field field_ = Field::Unknown;
  unsigned seen_ = 0;
  std::size_t secret_count_ = 0;
  std::string message_;
};

}  // namespace

// Every record is wiped as it ends, including a half-filled one that device_record_from_json drops
// when it throws.
DeviceRecord::~DeviceRecord() { wipe_device_record(*this); }

void wipe_device_record(DeviceRecord& record) {
  record.secret = protocol::DeviceSecret();
  wipe_text(record.device_id);
  wipe_text(record.accepted_legal_version);
}

void mark_legal_version_accepted(DeviceRecord& record) {
  wipe_text(record.accepted_legal_version);
  record.accepted_legal_version = std::string(CURRENT_LEGAL_VERSION);
}

protocol::SigningKey device_signing_key(const DeviceRecord& record) {
  return protocol::signing_key_from_secret(record.secret);
}

protocol::SecretString device_record_to_json(const DeviceRecord& record) {
  protocol::SecretString out;
  out.reserve(256);
  out += "{\"secret\":[";
  // Each byte is written in decimal through a local buffer, lowest digit first and then appended
  // in reverse: 207 gives 7, 0, 2, then "207"; the do-while writes "0" for a zero byte.
  for (std::size_t i = 0; i < record.secret.size(); ++i) {
    if (i > 0) out += ',';
    char digits[4];
    int value = record.secret[i];
    int length = 0;
    do {
      digits[length++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (length > 0) out += digits[--length];
  }
  out += "],\"device_id\":";
  append_optional_text(out, record.device_id);
  out += ",\"accepted_legal_version\":";
  append_optional_text(out, record.accepted_legal_version);
  out += '}';
  return out;
}

DeviceRecord device_record_from_json(std::string_view text) {
  DeviceRecord record;
  DeviceRecordReader reader(record);
  // sax_parse returns false on a syntax error or when the reader refuses an event; either way the
  // reader has set its message.
  if (!nlohmann::json::sax_parse(text, &reader)) throw Error(reader.message());
  return record;
}

}  // namespace lumanor::client_core
