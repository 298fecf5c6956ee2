// Test support: a child process with its standard input and output on pipes, read line by line
// from a coroutine. The destructor ends the child (SIGTERM) and reaps it.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/streambuf.hpp>

namespace lumanor::datachannel::test_support {

class ChildProcess {
public:
    ChildProcess(boost::asio::any_io_executor executor, const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write_line(const std::string& line);

    // Ends the child at once, as a crash or a power cut would.
    void kill_now();

    // Throws when the child closes its output or the limit passes first.
    boost::asio::awaitable<std::string> read_line(std::chrono::seconds limit = std::chrono::seconds(20));

private:
    pid_t pid_ = -1;
    int input_ = -1;
    boost::asio::posix::stream_descriptor output_;
    boost::asio::streambuf buffer_;
};

}  // namespace lumanor::datachannel::test_support
