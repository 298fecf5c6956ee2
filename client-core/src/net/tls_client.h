#pragma once
// TLS settings every client connection of the core uses: the system's trusted roots (OpenSSL's
// default paths, so SSL_CERT_FILE can point tests at their own CA), peer verification, SNI and
// host-name verification against the host actually dialled.

#include <string>

#include <boost/asio/ssl.hpp>

namespace lumanor::client_core::net {

boost::asio::ssl::context make_tls_client_context();

// Sets SNI (not for IP literals) and the name the certificate must carry.
template <class Stream>
void prepare_tls_stream(boost::asio::ssl::stream<Stream>& stream, const std::string& host);

void set_server_name(SSL* ssl, const std::string& host);

template <class Stream>
void prepare_tls_stream(boost::asio::ssl::stream<Stream>& stream, const std::string& host) {
  set_server_name(stream.native_handle(), host);
  stream.set_verify_mode(boost::asio::ssl::verify_peer);
  stream.set_verify_callback(boost::asio::ssl::host_name_verification(host));
}

}  // namespace lumanor::client_core::net
