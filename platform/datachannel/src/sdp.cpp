/*
 * Writes and reads session descriptions that carry a single data channel section. write_sdp emits
 * fixed text around the media's mid, ICE credentials, SHA-256 fingerprint, setup role, SCTP port,
 * message size and candidates. read_sdp walks the lines and uses only the first application
 * section with DTLS/SCTP. Section attributes override session-level ones. Any missing or malformed
 * required part makes it throw Error through refuse().
 */
#include "sdp.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "lumanor/datachannel/error.h"

namespace lumanor::datachannel {
namespace {

[[noreturn]] void refuse(const std::string& why) { throw Error("invalid remote session description: " + why); }

// ASCII-only uppercasing, so comparisons ignore case without depending on the locale.
std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
  return out;
}

template <class Number>
std::optional<Number> read_number(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Skips runs of spaces, so " a  b " gives {"a", "b"}.
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const auto end = text.find(' ');
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
  return words;
}

// Attributes that may stand at session level and be overridden inside the section.
struct Attributes {
  std::optional<std::string> ufrag, pwd, fingerprint, setup;

  void read(std::string_view name, std::string_view value) {
    if (name == "ice-ufrag") {
      ufrag = std::string(value);
    } else if (name == "ice-pwd") {
      pwd = std::string(value);
    } else if (name == "setup") {
      setup = std::string(value);
    } else if (name == "fingerprint") {
      const auto words = split_words(value);
      // Only SHA-256 fingerprints are kept, uppercased; other algorithms leave fingerprint unset.
      if (words.size() == 2 && upper(words[0]) == "SHA-256") fingerprint = upper(words[1]);
    }
  }
};

}  // namespace

std::string write_sdp(const SdpMedia& media, std::uint64_t session_id, bool end_of_candidates) {
  std::string sdp = "v=0\r\no=- " + std::to_string(session_id) + " 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
  sdp += "a=group:BUNDLE " + media.mid + "\r\n";
  sdp += "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\n";
  sdp += "a=mid:" + media.mid + "\r\n";
  sdp += "a=ice-ufrag:" + media.ice_ufrag + "\r\na=ice-pwd:" + media.ice_pwd + "\r\n";
  sdp += "a=fingerprint:sha-256 " + media.fingerprint + "\r\n";
  sdp += "a=setup:" + media.setup + "\r\n";
  sdp += "a=sctp-port:" + std::to_string(media.sctp_port) + "\r\n";
  sdp += "a=max-message-size:" + std::to_string(media.max_message_size) + "\r\n";
  // Candidates are held without their "a=" prefix, the same form in which read_sdp stores them.
  for (const auto& candidate : media.candidates) sdp += "a=" + candidate + "\r\n";
  if (end_of_candidates) sdp += "a=end-of-candidates\r\n";
  return sdp;
}

SdpMedia read_sdp(std::string_view text) {
  SdpMedia media;
  Attributes session, section;
  enum class Place { session, data_section, other_section } place = Place::session;
  bool found = false;

  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Handles a last line that has no newline.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    if (line.starts_with("m=")) {
      const auto words = split_words(line.substr(2));
      // Only the first match counts; later m= lines become other_section, and their attributes are
      // skipped.
      const bool data = !found && words.size() >= 4 && words[0] == "application" &&
                        words[2].find("DTLS/SCTP") != std::string_view::npos;
      place = data ? Place::data_section : Place::other_section;
      if (!data) continue;
      found = true;
      // Port 0 in an m= line means the section was rejected.
      if (words[1] == "0") refuse("the data channel section is rejected");
      // The pre-standard form "DTLS/SCTP 5000" names the SCTP port in place of a format.
      if (words[2] == "DTLS/SCTP") {
        const auto port = read_number<std::uint16_t>(words[3]);
        if (!port) refuse("bad SCTP port");
        media.sctp_port = *port;
      }
      continue;
    }
    // Non-attribute lines and attributes of other sections are ignored.
    if (!line.starts_with("a=") || place == Place::other_section) continue;
    const std::string_view attribute = line.substr(2);
    const auto colon = attribute.find(':');
    const std::string_view name = attribute.substr(0, colon);
    // An attribute without a colon gets an empty value.
    const std::string_view value = colon == std::string_view::npos ? std::string_view{} : attribute.substr(colon + 1);
    if (place == Place::session) {
      session.read(name, value);
      continue;
    }
    section.read(name, value);
    if (name == "candidate") {
      // Stores "candidate:..." whole, the form write_sdp prefixes with "a=".
      media.candidates.emplace_back(attribute);
    } else if (name == "mid") {
      media.mid = std::string(value);
    } else if (name == "sctp-port") {
      const auto port = read_number<std::uint16_t>(value);
      if (!port) refuse("bad a=sctp-port");
      media.sctp_port = *port;
    } else if (name == "max-message-size") {
      const auto size = read_number<std::size_t>(value);
      if (!size) refuse("bad a=max-message-size");
      media.max_message_size = *size;
    }
  }
  if (!found) refuse("no data channel section");
  // The section's value wins over the session's; with neither, the field is empty.
  media.ice_ufrag = section.ufrag.value_or(session.ufrag.value_or(""));
  media.ice_pwd = section.pwd.value_or(session.pwd.value_or(""));
  media.fingerprint = section.fingerprint.value_or(session.fingerprint.value_or(""));
  media.setup = section.setup.value_or(session.setup.value_or(""));
  // An empty setup is accepted; only missing credentials and a missing fingerprint are refused.
  if (media.ice_ufrag.empty() || media.ice_pwd.empty()) refuse("no ICE credentials");
  if (media.fingerprint.empty()) refuse("no SHA-256 fingerprint");
  return media;
}

}  // namespace lumanor::datachannel
