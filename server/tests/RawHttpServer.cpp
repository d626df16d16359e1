/*
 * Runs a small TCP server on a thread of its own that sends the same bytes to each client. The
 * constructor binds and listens before it starts the thread, so clients can connect as soon as it
 * returns. The thread serves one connection at a time: it reads the request, unless told to answer
 * at once, then sends and closes. The destructor sets a flag, joins the thread and only then
 * closes the listener it was using.
 */
#include "RawHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace servertest {

RawHttpServer::RawHttpServer(std::string answer, bool answerAtOnce)
    : m_answer(std::move(answer)), m_answerAtOnce(answerAtOnce) {
  m_listener = socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  // The address was bound with port 0, which lets the system pick a free one; Url needs the number
  // it chose.
  getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  listen(m_listener, 8);
  m_thread = std::thread([this] { Serve(); });
}

RawHttpServer::~RawHttpServer() {
  m_stop = true;
  m_thread.join();
  close(m_listener);
}

std::u16string RawHttpServer::Url(const std::string& path) const {
  const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
  return std::u16string(url.begin(), url.end());
}

void RawHttpServer::Serve() {
  while (!m_stop) {
    pollfd waiting{m_listener, POLLIN, 0};
    // Waiting at most 50 ms lets the loop see m_stop even when no client comes.
    if (poll(&waiting, 1, 50) <= 0) continue;
    const int connection = accept(m_listener, nullptr, nullptr);
    if (connection < 0) continue;
    // Reads the head and a body of the declared length, then answers.
    std::string request;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    size_t wanted = 0;
    while (!m_answerAtOnce) {
      if (headEnd == std::string::npos) {
        headEnd = request.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
          const size_t at = request.find("Content-Length: ");
          // Skips the 16 characters of "Content-Length: ". A missing header gives npos, which is
          // not below headEnd, so the body length is 0.
          wanted = headEnd + 4 +
                   (at < headEnd ? std::strtoul(request.c_str() + at + 16, nullptr, 10) : 0);
        }
      }
      if (headEnd != std::string::npos && request.size() >= wanted) break;
      const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    size_t sent = 0;
    while (sent < m_answer.size()) {
      const ssize_t put =
          send(connection, m_answer.data() + sent, m_answer.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<size_t>(put);
    }
    shutdown(connection, SHUT_WR);
    close(connection);
  }
}

}  // namespace servertest
