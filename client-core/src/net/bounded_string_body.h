#pragma once
// A Beast body type that reads into a std::string whose capacity never passes Limit.
//
// Beast's string body grows by resizing, and std::string doubles its capacity when it grows
// (reserve too), so a chunked body just under the limit could hold nearly twice the limit.
// This reader doubles as well but caps each step at Limit, allocating every step afresh at its
// exact size. Bodies longer than Limit fail with http::error::body_limit; set the parser's
// body_limit to the same value so that the parser refuses them before they arrive.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>

namespace lumanor::client_core::net {

template <std::size_t Limit>
struct BoundedStringBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, boost::system::error_code& error) {
      error = {};
      if (!length) return;
      if (*length > Limit) {
        error = boost::beast::http::error::body_limit;
        return;
      }
      grow_to(static_cast<std::size_t>(*length));
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::system::error_code& error) {
      const auto size = body_.size();
      const auto added = boost::asio::buffer_size(buffers);
      if (added > Limit - size) {
        error = boost::beast::http::error::body_limit;
        return 0;
      }
      if (size + added > body_.capacity()) grow_to(std::min(std::max(size + added, 2 * body_.capacity()), Limit));
      body_.resize(size + added);
      boost::asio::buffer_copy(boost::asio::buffer(body_.data() + size, added), buffers);
      error = {};
      return added;
    }

    void finish(boost::system::error_code& error) { error = {}; }

   private:
    // A fresh string reserves exactly what it is asked for; growing the old one would double.
    void grow_to(std::size_t capacity) {
      if (capacity <= body_.capacity()) return;
      std::string grown;
      grown.reserve(capacity);
      grown.append(body_);
      body_.swap(grown);
    }

    value_type& body_;
  };
};

}  // namespace lumanor::client_core::net
