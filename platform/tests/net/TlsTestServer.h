// An https server for the certificate tests: a self-signed certificate for
// one host name, made when the server is, and a fixed answer to every
// request that gets through the handshake.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace nettest {

class TlsTestServer {
 public:
  TlsTestServer(const std::string& hostName, const std::filesystem::path& folder);
  ~TlsTestServer();

  std::uint16_t Port() const { return port_; }
  // The certificate (PEM), to be trusted by the device in some tests.
  const std::filesystem::path& CertificateFile() const { return certificate_; }
  static constexpr const char* kBody = "secure hello";

 private:
  void Serve();

  std::filesystem::path certificate_;
  void* context_ = nullptr;  // SSL_CTX
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace nettest
