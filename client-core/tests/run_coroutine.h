#pragma once
// Runs one coroutine to its end on a test's io_context, with a time limit so that a fault
// never hangs the test. Returns its value or rethrows its exception.

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core::testing {

// Ends a hang and times nothing: whole sessions with child programs, a machine at three times its
// cores' load and a sanitizer build stay well inside it, and the ctest limit of a case is above it.
inline constexpr auto COROUTINE_LIMIT = std::chrono::seconds(90);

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

// Inside a coroutine: returns once `condition` holds, looking at it between the executor's other
// work; throws when it does not within COROUTINE_LIMIT. For what the test cannot be told of.
inline boost::asio::awaitable<void> until(std::function<bool()> condition) {
  const auto limit = std::chrono::steady_clock::now() + COROUTINE_LIMIT;
  boost::asio::steady_timer look(co_await boost::asio::this_coro::executor);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("the awaited condition never held");
    look.expires_after(std::chrono::milliseconds(10));
    co_await look.async_wait(boost::asio::use_awaitable);
  }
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
