#include "net/tls_client.h"

#include <boost/asio/ip/address.hpp>

#include "lumanor/protocol/error.h"

namespace lumanor::client_core::net {

boost::asio::ssl::context make_tls_client_context() {
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
  context.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                      boost::asio::ssl::context::no_sslv3 | boost::asio::ssl::context::no_tlsv1 |
                      boost::asio::ssl::context::no_tlsv1_1);
  context.set_default_verify_paths();
  context.set_verify_mode(boost::asio::ssl::verify_peer);
  return context;
}

void set_server_name(SSL* ssl, const std::string& host) {
  boost::system::error_code not_an_address;
  boost::asio::ip::make_address(host, not_an_address);
  // SNI carries names only; IP literals are verified against the certificate's IP entries.
  if (not_an_address && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
    throw Error("cannot set the TLS server name for " + host);
  }
}

}  // namespace lumanor::client_core::net
