#pragma once
// Runs one coroutine to its end on a test's io_context, with a time limit so that a fault
// never hangs the test. Returns its value or rethrows its exception.

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core::testing {

inline constexpr auto COROUTINE_LIMIT = std::chrono::seconds(20);

template <class T>
T run_coroutine(boost::asio::io_context& io, boost::asio::awaitable<T> body) {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  std::exception_ptr failure;
  bool done = false;
  auto finish = [&](std::exception_ptr error, auto... value) {
    failure = error;
    if (!error) {
      if constexpr (std::is_void_v<T>) {
        result = true;
      } else {
        result.emplace(std::move(value)...);
      }
    }
    done = true;
    io.stop();  // background readers would keep run_for busy until the limit
  };
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(body), [&](std::exception_ptr error) { finish(error); });
  } else {
    boost::asio::co_spawn(io, std::move(body),
                          [&](std::exception_ptr error, T value) { finish(error, std::move(value)); });
  }
  io.restart();
  io.run_for(COROUTINE_LIMIT);
  io.restart();
  if (!done) throw std::runtime_error("the coroutine did not finish within the test's time limit");
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The same on an io_context of its own, for tests that need nothing else to run beside it.
template <class T>
T run_awaitable(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  return run_coroutine(io, std::move(task));
}

// The one-line report of the Error the coroutine ends with, or "succeeded".
template <class T>
std::string awaited_failure(boost::asio::awaitable<T> task) {
  try {
    run_awaitable(std::move(task));
  } catch (const Error& error) {
    return one_line(error);
  }
  return "succeeded";
}

// Inside a coroutine: the message of the Error the task ends with, or "succeeded".
template <class T>
boost::asio::awaitable<std::string> failure_in(boost::asio::awaitable<T> task) {
  try {
    co_await std::move(task);
  } catch (const Error& error) {
    co_return error.message();
  }
  co_return "succeeded";
}

// The message of the Error the coroutine ends with, or "succeeded".
inline std::string failure_of(boost::asio::io_context& io, boost::asio::awaitable<void> task) {
  try {
    run_coroutine(io, std::move(task));
  } catch (const Error& error) {
    return error.message();
  }
  return "succeeded";
}

}  // namespace lumanor::client_core::testing
