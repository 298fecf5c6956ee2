// Peak memory of decoding the reply that costs the most among those the client accepts, and of the largest legitimate
// one (an address book of 10,000 devices with long names), each measured in a child process of
// its own. Prints the reply's size and the peak growth of resident memory while decoding.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "lumanor/client_core/plane/control_plane_reply.h"
#include "lumanor/client_core/plane/http_exchange.h"
#include "lumanor/client_core/plane/records/address_book.h"
#include "lumanor/protocol/json/json_parser.h"
#include "lumanor/test_support/process_memory.h"

namespace {

using lumanor::client_core::HttpReply;

// Lets the peak start again from what is resident now.
void reset_peak() {
  const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (fd >= 0) {
    [[maybe_unused]] const auto written = ::write(fd, "5", 1);
    ::close(fd);
  }
}

void measure(const char* name, const std::function<std::string()>& make_body,
             const std::function<void(const HttpReply&)>& decode) {
  const pid_t child = ::fork();
  if (child == 0) {
    const HttpReply reply{200, make_body()};
    reset_peak();
    const auto before = lumanor::test_support::process_memory(::getpid()).resident_kb;
    try {
      decode(reply);
    } catch (const std::exception& error) {
      std::printf("%s_error=%s\n", name, error.what());
    }
    const auto peak = lumanor::test_support::process_memory(::getpid()).peak_kb;
    std::printf("%s_reply_bytes=%zu\n%s_decode_peak_mb=%.1f\n", name, reply.body.size(), name,
                static_cast<double>(peak - before) / 1024.0);
    std::fflush(stdout);
    ::_exit(0);
  }
  ::waitpid(child, nullptr, 0);
}

// As many strings as the parser accepts, each as long as the reply's limit then allows: the
// accepted reply that costs the most memory.
std::string largest_accepted_array() {
  const std::size_t count = lumanor::protocol::json_value_limit - 1;
  const std::string item = "\"" + std::string(lumanor::client_core::MAX_REPLY_BODY_BYTES / count - 3, 's') + "\"";
  std::string body = "[" + item;
  for (std::size_t i = 1; i < count; ++i) body += "," + item;
  return body + "]";
}

// Every text of a device as long as the plane lets it be, so the book is as large as one gets.
std::string address_book(std::size_t devices) {
  const std::string id(128, 'd'), name(256, 'n');
  std::string body = R"({"groups":[)";
  for (int group = 0; group < 1000; ++group) {
    body += (group ? "," : "") + std::string(R"({"id":")") + id + R"(","parent_group_id":")" + id + R"(","name":")" +
            name + R"(","position":2147483647})";
  }
  body += R"(],"devices":[)";
  for (std::size_t device = 0; device < devices; ++device) {
    body +=
        (device ? "," : "") + std::string(R"({"public_id":")") + id + R"(","display_name":")" + name +
        R"(","platform":"linux","last_seen_at":"2026-12-14T21:48:12.123456+00:00","controllable":true,"group_id":")" +
        id + R"(","alias":")" + name + R"(","position":2147483647,"online":true})";
  }
  return body + R"(],"generated_at":"2026-12-14T21:48:12.123456+00:00"})";
}

}  // namespace

int main() {
  using namespace lumanor::client_core;
  const auto as_value = [](const HttpReply& reply) { decode_response(reply); };
  const auto as_book = [](const HttpReply& reply) { decode_response_as(reply, address_book_from_json); };
  measure(
      "largest_accepted_reply", [] { return largest_accepted_array(); }, as_value);
  measure(
      "largest_accepted_reply_as_book", [] { return largest_accepted_array(); }, as_book);
  measure(
      "book_10000_devices", [] { return address_book(10000); }, as_book);
  measure(
      "book_10000_devices_as_value", [] { return address_book(10000); }, as_value);
}
