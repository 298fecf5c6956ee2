#pragma once
// A wait on several sources at once that takes whichever is ready first and never loses a value.
//
// Racing receives with Asio's `||` can drop a value: when two branches complete together the
// loser's result is discarded, and cancelling a WebSocket read half-way breaks the stream. So a
// source here is split in two steps: `wait()` returns when the source may have something and
// takes nothing (a value it had to take it keeps for poll), so abandoning it loses nothing;
// `poll()` hands over a ready value without waiting. `select` polls every source, starting at
// a randomly chosen one each time so a busy source cannot starve the others, and waits on all
// of them only when none is ready.
//
//   Inbox<std::string> incoming(executor, 16);     // inbox.h; a producer co_awaits incoming.send(text)
//   boost::asio::steady_timer tick(executor);
//   auto ready = co_await select(socket, incoming, TimerSource(tick));
//   switch (ready.index()) { case 0: handle(std::get<0>(ready)); ... }
//
// `priority_select` looks at its first source before the others every time: a stop
// (stop_signal.h) that is ready is taken however busy the other sources are.
//
// The result is a std::variant with one alternative per source, in argument order (the same
// type may repeat, so read it by index). A source's `poll()` may throw; the error leaves
// `select` as is. Sources must outlive the call and belong to the calling coroutine's executor
// (one thread): the session task on Runtime::main, or the desktop network thread's own
// io_context. Do not race `select` itself with `||`: put every source into one `select`.

#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace lumanor::client_core {

template <class S>
concept Selectable = requires(S& source) {
  typename S::result_type;
  { source.poll() } -> std::same_as<std::optional<typename S::result_type>>;
  { source.wait() } -> std::same_as<boost::asio::awaitable<void>>;
};

// A timer as a source: ready while its expiry is in the past, until the caller re-arms it.
struct TimerFired {};
class TimerSource {
 public:
  using result_type = TimerFired;
  explicit TimerSource(boost::asio::steady_timer& timer) : timer_(timer) {}
  std::optional<TimerFired> poll() const;
  boost::asio::awaitable<void> wait() const;

 private:
  boost::asio::steady_timer& timer_;
};

// The wait of a source that has nothing to give: it ends only when the select abandons it.
boost::asio::awaitable<void> until_abandoned();

namespace detail {
// A uniformly chosen index below `count`, from a per-thread generator.
std::size_t select_start(std::size_t count);

template <std::size_t I, class Result, class Tuple>
std::optional<Result> poll_source(Tuple& sources) {
  if (auto value = std::get<I>(sources).poll()) return Result(std::in_place_index<I>, std::move(*value));
  return std::nullopt;
}

// Polls the sources in turn from a random start (after the first one, when `first_first`);
// the first ready value, if any.
template <bool first_first, class Result, class... Sources, std::size_t... I>
std::optional<Result> poll_in_turn(std::tuple<Sources&...>& sources, std::index_sequence<I...>) {
  using Poll = std::optional<Result> (*)(std::tuple<Sources&...>&);
  constexpr Poll polls[] = {&poll_source<I, Result, std::tuple<Sources&...>>...};
  constexpr std::size_t fixed = first_first ? 1 : 0;
  if constexpr (first_first) {
    if (auto result = polls[0](sources)) return result;
  }
  constexpr std::size_t turns = sizeof...(Sources) - fixed;
  if constexpr (turns > 0) {
    const std::size_t start = select_start(turns);
    for (std::size_t step = 0; step < turns; ++step) {
      if (auto result = polls[fixed + (start + step) % turns](sources)) return result;
    }
  }
  return std::nullopt;
}

template <bool first_first, class... Sources>
boost::asio::awaitable<std::variant<typename std::remove_cvref_t<Sources>::result_type...>> select(
    Sources&&... sources) {
  using Result = std::variant<typename std::remove_cvref_t<Sources>::result_type...>;
  std::tuple<Sources&...> all(sources...);
  auto executor = co_await boost::asio::this_coro::executor;
  for (;;) {
    // Lets the executor's other work run first, so that a loop whose sources are always ready
    // cannot starve the producers that share its thread.
    co_await boost::asio::post(executor, boost::asio::use_awaitable);
    // A select that was itself cancelled polls nothing more, so no value is taken and lost.
    boost::asio::cancellation_state state = co_await boost::asio::this_coro::cancellation_state;
    if (state.cancelled() != boost::asio::cancellation_type::none) {
      throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    auto result = poll_in_turn<first_first, Result>(all, std::index_sequence_for<Sources...>{});
    if (result) co_return std::move(*result);
    co_await boost::asio::experimental::make_parallel_group(
        boost::asio::co_spawn(executor, sources.wait(), boost::asio::deferred)...)
        .async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
  }
}
}  // namespace detail

// Sources are taken by reference; a temporary such as TimerSource(timer) lives until the
// co_await of the call ends.
template <class... Sources>
requires(Selectable<std::remove_cvref_t<Sources>>&&...)
    boost::asio::awaitable<std::variant<typename std::remove_cvref_t<Sources>::result_type...>> select(
        Sources&&... sources) {
  return detail::select<false>(std::forward<Sources>(sources)...);
}

// The same, but `urgent` is looked at before the others every time, so it is taken whenever
// it is ready; the others keep their random turns.
template <class Urgent, class... Sources>
requires(Selectable<std::remove_cvref_t<Urgent>> &&
         (Selectable<std::remove_cvref_t<Sources>> && ...)) boost::asio::awaitable < std::variant <
    typename std::remove_cvref_t<Urgent>::result_type,
typename std::remove_cvref_t<Sources>::result_type... >> priority_select(Urgent&& urgent, Sources&&... sources) {
  return detail::select<true>(std::forward<Urgent>(urgent), std::forward<Sources>(sources)...);
}

// Waits on one source alone, with select's guarantees.
template <Selectable S>
boost::asio::awaitable<typename S::result_type> receive(S& source) {
  co_return std::get<0>(co_await select(source));
}

}  // namespace lumanor::client_core
