#include "child_process.h"

#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

extern char** environ;

namespace lumanor::datachannel::test_support {

ChildProcess::ChildProcess(boost::asio::any_io_executor executor, const std::vector<std::string>& argv) : output_(executor) {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int status = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_.assign(from_child[0]);
    if (status != 0) throw std::runtime_error("could not start " + argv[0]);
}

ChildProcess::~ChildProcess() {
    if (input_ >= 0) close(input_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void ChildProcess::write_line(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(input_, text.data() + written, text.size() - written);
        if (n <= 0) throw std::runtime_error("could not write to the child");
        written += static_cast<std::size_t>(n);
    }
}

boost::asio::awaitable<std::string> ChildProcess::read_line(std::chrono::seconds limit) {
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::steady_timer timer(output_.get_executor(), limit);
    auto reading = boost::asio::async_read_until(output_, buffer_, '\n', boost::asio::use_awaitable);
    auto waiting = timer.async_wait(boost::asio::use_awaitable);
    const auto result = co_await (std::move(reading) || std::move(waiting));
    if (result.index() != 0) throw std::runtime_error("the child printed no line in time");
    std::string line(boost::asio::buffers_begin(buffer_.data()), boost::asio::buffers_begin(buffer_.data()) + std::get<0>(result));
    buffer_.consume(std::get<0>(result));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    co_return line;
}

}  // namespace lumanor::datachannel::test_support
