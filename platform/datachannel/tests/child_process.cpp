/*
 * Starts a program with its standard input and output on pipes, writes whole lines to it with
 * blocking writes, and reads lines from it in a coroutine through an Asio stream descriptor, with
 * a time limit. Bytes read past a newline stay in buffer_, so the next read_line returns them
 * first. kill_now and the destructor both reap the child. kill_now sets pid_ to -1, so the
 * destructor sends no second signal and makes no second wait.
 */
#include "child_process.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lumanor/test_support/spawn.h"

namespace lumanor::datachannel::test_support {

// output_ is built on the executor first and takes the read end of the pipe only after the spawn.
ChildProcess::ChildProcess(boost::asio::any_io_executor executor, const std::vector<std::string>& argv) : output_(executor) {
    const auto process = lumanor::test_support::spawn_process(
        argv, {.input = lumanor::test_support::ChildStream::pipe, .output = lumanor::test_support::ChildStream::pipe});
    pid_ = process.pid;
    input_ = process.input;
    output_.assign(process.output);
}

ChildProcess::~ChildProcess() {
    if (input_ >= 0) close(input_);
    // pid_ is -1 here after kill_now or if no child was recorded, which skips both the signal and
    // the wait.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Blocks until the child has exited and reaps it, so no zombie is left behind.
        waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

void ChildProcess::write_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    // write may take fewer bytes than asked, so the loop resumes from the first unwritten byte.
    while (written < text.size()) {
        const ssize_t n = write(input_, text.data() + written, text.size() - written);
        // A return of zero or an error ends the write with an exception, whatever part of the line
        // has gone.
        if (n <= 0) throw std::runtime_error("could not write to the child");
        written += static_cast<std::size_t>(n);
    }
}

boost::asio::awaitable<std::string> ChildProcess::read_line(std::chrono::seconds limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(output_.get_executor(), limit);
    auto reading = boost::asio::async_read_until(output_, buffer_, '\n', boost::asio::use_awaitable);
    auto waiting = timer.async_wait(boost::asio::use_awaitable);
    // The first operation to finish cancels the other: index 0 means the read won, anything else
    // means the timer did.
    const auto result = co_await (std::move(reading) || std::move(waiting));
    if (result.index() != 0) throw std::runtime_error("the child printed no line in time");
    // The count covers the bytes up to and including the newline; for buffered "ab\ncd" it is 3,
    // the line is "ab\n" and "cd" stays for the next call.
    std::string line(boost::asio::buffers_begin(buffer_.data()), boost::asio::buffers_begin(buffer_.data()) + std::get<0>(result));
    buffer_.consume(std::get<0>(result));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    co_return line;
}

}  // namespace lumanor::datachannel::test_support
