#pragma once
// The error value of everything above the protocol library: a message with a chain of causes,
// outermost first. Thrown as an exception; context is added on the way up with `wrapped`.

#include <exception>
#include <string>
#include <vector>

#include "lumanor/protocol/protocol_error.h"

namespace lumanor {

class Error : public std::exception {
 public:
  explicit Error(std::string message, std::vector<std::string> causes = {});

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }
  const char* what() const noexcept override { return message_.c_str(); }

  // A new error with `context` as its message and this error as its first cause.
  Error wrapped(std::string context) const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

// The error of the OS error number, e.g. "No such file or directory (os error 2)".
Error os_error(int error_number);

// A protocol error as an Error; InvalidBase64 keeps its decoding error as the cause.
Error to_error(const protocol::ProtocolError& error);

// Runs `body`; any failure inside comes out as an Error under `context`.
template <class Body>
decltype(auto) with_context(const std::string& context, Body&& body) {
  try {
    return body();
  } catch (const Error& error) {
    throw error.wrapped(context);
  } catch (const std::exception& error) {
    throw Error(context, {error.what()});
  }
}

// "Error: …" with the numbered "Caused by:" list, ending in a line break.
std::string error_report(const Error& error);

// The message and its causes joined by ": ", for failures that do not end the program.
std::string one_line(const Error& error);

}  // namespace lumanor
