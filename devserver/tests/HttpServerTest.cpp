// The listener on the wire: keep-alive, chunked bodies, the control
// requests, and a stop that releases held connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "ServerFixture.h"

namespace devtest {
namespace {

class HttpServerTest : public ServerFixture {
 protected:
  // Opens a TCP connection to the port the server listens on; the caller closes the descriptor.
  // EXPECT is used because ASSERT works only in functions that return nothing.
  int Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_.Port());
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  // Reads one answer with a Content-Length body.
  static std::string ReadAnswer(int fd) {
    std::string text;
    char buffer[4096];
    std::size_t headEnd;
    // Reads until the blank line that ends the head. A receive may bring part of the body too,
    // which stays in text and counts towards the total below. An answer cut off here is returned
    // as far as it came, so an empty result means that the connection closed without a byte.
    while ((headEnd = text.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) return text;
      text.append(buffer, got);
    }
    const auto at = text.find("Content-Length: ");
    // 16 is the length of "Content-Length: ". Without that header the length is 0 and reading
    // stops after the head.
    const std::size_t length = at == std::string::npos ? 0 : std::stoul(text.substr(at + 16));
    // The total is the head, the 4 characters of the blank line and the body; reading no further
    // keeps the next call from waiting for bytes that do not come on a kept connection.
    while (text.size() < headEnd + 4 + length) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      text.append(buffer, got);
    }
    return text;
  }

  static void Send(int fd, const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
};

TEST_F(HttpServerTest, KeepsHttp11ConnectionsAndReadsChunkedBodies) {
  const int fd = Connect();
  Send(fd, "GET /widgets.xml HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string first = ReadAnswer(fd);
  EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(first.find("Connection: keep-alive"), std::string::npos);
  // Chunk sizes are hexadecimal: "a" is the 10 characters of "login=demo" and "1d" the 29 of the
  // rest. The cut falls inside the login, so the sign-in works only if the chunks are joined.
  Send(fd,
       "POST /sessions HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
       "a\r\nlogin=demo\r\n1d\r\n@mirevo.invalid&password=demo\r\n0\r\n\r\n");
  const std::string second = ReadAnswer(fd);
  EXPECT_NE(second.find("<user user_id=\"1000\""), std::string::npos) << second;
  close(fd);
  EXPECT_EQ(server_.State().Requests().back().body, "login=demo@mirevo.invalid&password=demo");
}

TEST_F(HttpServerTest, ControlRequestsSetFaultsAndDumpState) {
  const int fd = Connect();
  // One good rule and one bad. The answer is a 400 that names the bad line, yet the 503 below
  // shows that the good one was taken.
  const std::string rules = "GET /widgets.xml status:503 x1\n/a bogus\n";
  Send(fd, "POST /_dev/faults HTTP/1.1\r\nContent-Length: " + std::to_string(rules.size()) +
               "\r\n\r\n" + rules);
  const std::string answer = ReadAnswer(fd);
  EXPECT_NE(answer.find("400"), std::string::npos);
  EXPECT_NE(answer.find("/a bogus"), std::string::npos);
  Send(fd, "GET /widgets.xml HTTP/1.1\r\n\r\n");
  EXPECT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 503", 0), 0u);
  // The dump is asked for on the same connection, which therefore has to survive the 400 and the
  // 503.
  Send(fd, "GET /_dev/accounts HTTP/1.0\r\n\r\n");
  EXPECT_NE(ReadAnswer(fd).find("user 1000 profile 5000 email demo@mirevo.invalid"),
            std::string::npos);
  close(fd);
}

TEST_F(HttpServerTest, StopReleasesConnectionsThatAreHeld) {
  ASSERT_TRUE(server_.Faults().Add("/widgets.xml hang"));
  const int fd = Connect();
  Send(fd, "GET /widgets.xml HTTP/1.0\r\n\r\n");
  // The read blocks until the connection closes, so it runs on another thread while this one stops
  // the server.
  auto reading = std::async(std::launch::async, [fd] { return ReadAnswer(fd); });
  while (server_.State().Requests().empty()) std::this_thread::yield();
  // The recorded request shows that the server has received it, so Stop has a held connection to
  // release.
  server_.Stop();
  EXPECT_EQ(reading.get(), "");  // closed without a word
  close(fd);
}

}  // namespace
}  // namespace devtest
