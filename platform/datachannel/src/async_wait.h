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
public:
    struct Waiter {
        boost::asio::any_completion_handler<void(boost::system::error_code, Values...)> handler;
        boost::asio::any_io_executor executor;
    };

    // Type-erases a completion handler together with the executor it completes on.
    template <class Handler>
    static Waiter waiter(Handler&& handler) {
        auto executor = boost::asio::get_associated_executor(handler);
        return Waiter{std::forward<Handler>(handler), std::move(executor)};
    }

    // Parks the waiter; `cancel` runs on the waiter's side when its cancellation slot fires.
    void park(Waiter waiter, std::function<void()> cancel) {
        auto slot = boost::asio::get_associated_cancellation_slot(waiter.handler);
        if (slot.is_connected()) slot.template emplace<CancelHook>(std::move(cancel));
        waiter_.emplace(std::move(waiter));
    }

    // Removes the parked waiter for completion outside the owner's lock.
    std::optional<Waiter> take() {
        std::optional<Waiter> out = std::move(waiter_);
        waiter_.reset();
        return out;
    }

    static void complete(Waiter waiter, boost::system::error_code error, Values... values) {
        auto executor = waiter.executor;
        boost::asio::post(executor, [handler = std::move(waiter.handler), error, ... values = std::move(values)]() mutable {
            boost::asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)(error, std::move(values)...);
        });
    }

private:
    struct CancelHook {
        std::function<void()> cancel;
        explicit CancelHook(std::function<void()> c) : cancel(std::move(c)) {}
        void operator()(boost::asio::cancellation_type) { cancel(); }
    };

    std::optional<Waiter> waiter_;
};

}  // namespace lumanor::datachannel
