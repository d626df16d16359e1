// A small HTTP/1.0 and HTTP/1.1 server on loopback: one thread per
// connection, requests handed whole (body included) to one handler.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devserver/Http.h"

namespace devserver {

class HttpServer {
 public:
  using Handler = std::function<HttpAnswer(const HttpRequest&)>;

  HttpServer() = default;
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on 127.0.0.1:port (0 picks a free port).
  bool Start(std::uint16_t port, Handler handler, std::string* error);
  // Closes every connection, held ones included, and waits for them.
  void Stop();
  std::uint16_t Port() const { return port_; }

 private:
  struct Connection {
    int fd = -1;
    unsigned number = 0;
    std::thread thread;
    bool done = false;
  };

  void AcceptLoop();
  void Serve(Connection* connection);
  bool ReadRequest(int fd, std::string& pending, HttpRequest& request);
  bool WriteAnswer(int fd, const HttpRequest& request, const HttpAnswer& answer, bool keepAlive);
  // Sleeps, returning early (false) when the server stops.
  bool Pause(int milliseconds);
  void ReapFinished();

  Handler handler_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptThread_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::list<Connection> connections_;
  unsigned accepted_ = 0;
};

}  // namespace devserver
