// One parked asynchronous wait that another thread completes: the bridge from the stack's threads
// to the caller's Asio executor.
//
// Ownership: the owner keeps an AsyncWait inside its own mutex-protected state and gives a
// `cancel` callback that locks that mutex, take()s the waiter and completes it with
// operation_aborted after unlocking. The owner must be held by std::shared_ptr for as long as a
// wait is parked (the cancel callback holds a weak_ptr to it).
//
// Threads: park() and take() run under the owner's mutex; the completion is always posted to the
// waiter's executor, where its cancellation slot is also cleared, so a wait never completes inline
// on a stack thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/error_code.hpp>

namespace lumanor::datachannel {

template <class... Values>
class AsyncWait {
  // Whether the waiter's cancellation was requested, and what to run for it while parked.
  class CancelState {
   public:
    void request() {
      std::unique_lock lock(mutex_);
      requested_ = true;
      auto cancel = std::move(cancel_);
      lock.unlock();
      if (cancel) cancel();
    }
    void on_request(std::function<void()> cancel) {
      std::lock_guard lock(mutex_);
      cancel_ = std::move(cancel);
    }
    bool requested() const {
      std::lock_guard lock(mutex_);
      return requested_;
    }

   private:
    mutable std::mutex mutex_;
    bool requested_ = false;
    std::function<void()> cancel_;
  };

 public:
  struct Waiter {
    boost::asio::any_completion_handler<void(boost::system::error_code, Values...)> handler;
    boost::asio::any_io_executor executor;
    std::shared_ptr<CancelState> cancel_state;
  };

  // Type-erases a completion handler together with the executor it completes on, and starts
  // watching its cancellation slot.
  template <class Handler>
  static Waiter waiter(Handler&& handler) {
    auto executor = boost::asio::get_associated_executor(handler);
    Waiter out{std::forward<Handler>(handler), std::move(executor), std::make_shared<CancelState>()};
    // The type-erased handler fronts the original's slot with one of its own: watch that one.
    auto slot = boost::asio::get_associated_cancellation_slot(out.handler);
    if (slot.is_connected()) slot.template emplace<CancelHook>(out.cancel_state);
    return out;
  }

  // Parks the waiter; `cancel` runs when its cancellation is requested while it is parked.
  void park(Waiter waiter, std::function<void()> cancel) {
    waiter.cancel_state->on_request(std::move(cancel));
    waiter_.emplace(std::move(waiter));
  }

  // Removes the parked waiter for completion outside the owner's lock.
  std::optional<Waiter> take() {
    std::optional<Waiter> out = std::move(waiter_);
    waiter_.reset();
    if (out) out->cancel_state->on_request(nullptr);
    return out;
  }

  static void complete(Waiter waiter, boost::system::error_code error, Values... values) {
    complete_or_give_back(std::move(waiter), {}, error, std::move(values)...);
  }

  // Completes with the values, unless the waiter's cancellation was requested after they were
  // taken for it (it lost a race such as `||`, which would drop them): then they go to
  // `give_back` and the waiter sees operation_aborted.
  static void complete_or_give_back(Waiter waiter, std::function<void(Values...)> give_back,
                                    boost::system::error_code error, Values... values) {
    auto executor = waiter.executor;
    boost::asio::post(executor, [handler = std::move(waiter.handler), state = std::move(waiter.cancel_state),
                                 give_back = std::move(give_back), error, ... values = std::move(values)]() mutable {
      boost::asio::get_associated_cancellation_slot(handler).clear();
      if (!error && give_back && state->requested()) {
        give_back(std::move(values)...);
        error = boost::asio::error::operation_aborted;
      }
      std::move(handler)(error, std::move(values)...);
    });
  }

 private:
  struct CancelHook {
    std::shared_ptr<CancelState> state;
    explicit CancelHook(std::shared_ptr<CancelState> s) : state(std::move(s)) {}
    void operator()(boost::asio::cancellation_type) { state->request(); }
  };

  std::optional<Waiter> waiter_;
};

}  // namespace lumanor::datachannel
