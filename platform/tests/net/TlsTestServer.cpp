/*
 * Serves one fixed https answer on the loopback address from a thread of its own. The constructor
 * makes a key and a self-signed certificate, writes the certificate out as PEM for clients, loads
 * both into a TLS context and opens the listening socket. It starts the thread last, so the thread
 * finds the context and the socket ready. Serve() then takes connections one after another until
 * the destructor raises the stop flag and joins.
 */
#include "TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace nettest {
namespace {

void AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  // There is no configuration database, so a value must be complete in itself. The certificate is
  // both issuer and subject here because it signs itself.
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(extension);
}

}  // namespace

TlsTestServer::TlsTestServer(const std::string& hostName, const std::filesystem::path& folder)
    : certificate_(folder / "server-cert.pem") {
  // A client that refuses the certificate closes while the server writes.
  signal(SIGPIPE, SIG_IGN);
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  // The field counts from zero: 2 means X.509 version 3, the version that has extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from an hour ago until a day from now, so a slightly slow client clock still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(hostName.c_str()), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate, NID_subject_alt_name, ("DNS:" + hostName).c_str());
  // Signing comes after every field is set, since the signature covers them.
  X509_sign(certificate, key, EVP_sha256());
  if (std::FILE* file = std::fopen(certificate_.c_str(), "w")) {
    PEM_write_X509(file, certificate);
    std::fclose(file);
  }

  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(context, certificate);
  SSL_CTX_use_PrivateKey(context, key);
  context_ = context;
  // The context took its own references to both, so these can be dropped.
  X509_free(certificate);
  EVP_PKEY_free(key);

  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero, so the system picks a free one, and getsockname() reads it back.
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 8) != 0) {
    throw std::runtime_error("cannot listen");
  }
  socklen_t size = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

TlsTestServer::~TlsTestServer() {
  stopping_ = true;
  // Serve() uses the socket and the context, so it has to be over before they go.
  thread_.join();
  close(listenFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void TlsTestServer::Serve() {
  while (!stopping_) {
    pollfd waiter{listenFd_, POLLIN, 0};
    // The 50 ms limit brings an idle loop back to the stop flag.
    if (poll(&waiter, 1, 50) != 1) continue;
    const int fd = accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[1024];
      // An empty line ends the request's header. A client that stops earlier ends the loop too and
      // is still answered.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, got);
      }
      const std::string answer =
          "HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(std::strlen(kBody)) + "\r\n\r\n" +
          kBody;
      SSL_write(ssl, answer.data(), static_cast<int>(answer.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    close(fd);
    // A refused handshake leaves entries in this thread's error queue; they must not reach the
    // next connection.
    ERR_clear_error();
  }
}

}  // namespace nettest
