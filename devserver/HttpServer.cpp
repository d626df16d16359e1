/*
 * Serves HTTP over blocking sockets. An accept thread starts a thread for each connection, and
 * that thread loops: read a request, call the handler, apply the delays or cuts the answer asks
 * for, write it, and go on while the connection is kept alive. The mutex guards the connection
 * list and the stop flag, and the condition variable wakes threads that are holding an answer
 * back. Stop depends on this: it sets the flag, shuts the sockets down to end blocking calls, and
 * then joins the threads.
 */
#include "HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace devserver {
namespace {

// Tested before each receive, so a head can pass it by up to one receive buffer.
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 64 * 1024 * 1024;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Header names ignore case in HTTP. Equal sizes are checked first, so strncasecmp stays inside
// both views.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send may accept only part of the data, hence the loop. Without MSG_NOSIGNAL, a client that
    // has gone away would raise SIGPIPE, which ends the process by default.
    const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

bool SendFile(int fd, const std::filesystem::path& path, std::size_t limit) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  off_t offset = 0;
  bool ok = true;
  while (static_cast<std::size_t>(offset) < limit) {
    // sendfile advances offset itself, so an interrupted or partial call resumes at the right
    // byte.
    const ssize_t sent = sendfile(fd, file, &offset, limit - static_cast<std::size_t>(offset));
    if (sent < 0 && errno == EINTR) continue;
    // Zero means the file ended before the limit, for instance because it shrank after its size
    // was read; the promised length can no longer be met, so this counts as a failure.
    if (sent <= 0) {
      ok = false;
      break;
    }
  }
  close(file);
  return ok;
}

// Receives more bytes into `pending`; false at the end of the stream.
bool Receive(int fd, std::string& pending) {
  char buffer[16384];
  while (true) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // A receive error is treated like an orderly end of the stream.
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
}

}  // namespace

// Returns the first match; the pointer goes into this request and holds while its headers are
// unchanged.
const std::string* HttpRequest::Header(std::string_view name) const {
  for (const auto& [headerName, value] : headers) {
    if (SameName(headerName, name)) return &value;
  }
  return nullptr;
}

std::vector<std::string> HttpRequest::Headers(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [headerName, value] : headers) {
    if (SameName(headerName, name)) values.push_back(value);
  }
  return values;
}

const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Request Entity Too Large";
    case 422:
      return "Unprocessable Entity";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      // Keeps the status line complete for codes not listed: 418 goes out as "418 Status".
      return "Status";
  }
}

// Destroying a std::thread that is still joinable would terminate the program, so the threads are
// joined first.
HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(std::uint16_t port, Handler handler, std::string* error) {
  handler_ = std::move(handler);
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  const int yes = 1;
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT.
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from outside
  address.sin_port = htons(port);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 64) != 0) {
    // Read before close, which may change errno.
    if (error) *error = std::strerror(errno);
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t size = sizeof address;
  // With port 0 the system picks the port, and this is how it is learned.
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  // Reset before the thread starts, so a server that was stopped can be started again.
  stopping_ = false;
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// Must not be called from the handler, which runs on a connection thread that this method joins. A
// repeated call, or one on a server that never started, returns at once.
void HttpServer::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (listenFd_ < 0 && connections_.empty()) return;
    stopping_ = true;
    // Wakes the accept thread. The descriptor is closed only after the joins, so its number cannot
    // be reused while that thread may still pass it to accept4.
    if (listenFd_ >= 0) shutdown(listenFd_, SHUT_RDWR);
    for (Connection& connection : connections_) {
      if (connection.fd >= 0) shutdown(connection.fd, SHUT_RDWR);
    }
  }
  stopped_.notify_all();
  // Joined before the list is taken, so no connection can be added afterwards.
  if (acceptThread_.joinable()) acceptThread_.join();
  std::list<Connection> remaining;
  {
    std::lock_guard lock(mutex_);
    // Joining has to happen without the lock, because Serve takes it on its way out. Swapping the
    // list leaves its elements in place, so the pointers held by the threads stay valid.
    remaining.swap(connections_);
  }
  for (Connection& connection : remaining) {
    if (connection.thread.joinable()) connection.thread.join();
  }
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
}

void HttpServer::ReapFinished() {
  std::list<Connection> finished;
  {
    std::lock_guard lock(mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (it->done) {
        // Taken before the splice, after which the iterator belongs to the other list.
        auto next = std::next(it);
        finished.splice(finished.end(), connections_, it);
        it = next;
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock so that other threads are not held up; done is set at the very end of
  // Serve, so the wait is short.
  for (Connection& connection : finished) connection.thread.join();
}

void HttpServer::AcceptLoop() {
  while (true) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // These two errors concern one call or one client. Others end the loop, among them the one
      // that follows the shutdown in Stop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    const int yes = 1;
    // Head and body go out in separate sends, and without this the second could wait for the
    // client's acknowledgement of the first.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    ReapFinished();
    std::lock_guard lock(mutex_);
    // Checked under the lock Stop uses: a connection accepted just as Stop runs would otherwise
    // miss its round of shutdowns and keep its thread waiting.
    if (stopping_) {
      close(fd);
      return;
    }
    // A std::list never moves its elements, so the thread can keep this address while others come
    // and go. The descriptor and number are set before the thread starts reading them.
    Connection& connection = connections_.emplace_back();
    connection.fd = fd;
    connection.number = ++accepted_;
    connection.thread = std::thread([this, &connection] { Serve(&connection); });
  }
}

bool HttpServer::Pause(int milliseconds) {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate's value, so true here means the full time passed. The predicate
  // also catches a stop that came before the wait began.
  return !stopped_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                            [this] { return stopping_; });
}

// False means the connection is to be closed without an answer. Bytes received beyond this request
// stay in pending, where the next call starts.
bool HttpServer::ReadRequest(int fd, std::string& pending, HttpRequest& request) {
  std::size_t headEnd;
  while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
    if (pending.size() > kMaxHeadBytes || !Receive(fd, pending)) return false;
  }
  std::string_view head(pending.data(), headEnd);
  const auto lineEnd = head.find("\r\n");
  const std::string_view requestLine = head.substr(0, lineEnd);
  const auto first = requestLine.find(' ');
  // Splitting at the first and last blank keeps blanks inside the target: "GET /a b HTTP/1.1" has
  // the target "/a b".
  const auto last = requestLine.rfind(' ');
  if (first == std::string_view::npos || last == first) return false;
  request.method = std::string(requestLine.substr(0, first));
  request.target = std::string(requestLine.substr(first + 1, last - first - 1));
  request.version = std::string(requestLine.substr(last + 1));
  const auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? "" : request.target.substr(question + 1);

  std::string_view rest = lineEnd == std::string_view::npos ? "" : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    const auto end = rest.find("\r\n");
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(Trim(line.substr(0, colon))),
                                 std::string(Trim(line.substr(colon + 1))));
  }
  // The views above point into pending, so this has to wait until the headers are copied. The 4
  // bytes are the blank line that ends the head.
  pending.erase(0, headEnd + 4);

  // Chunked encoding takes precedence, and a Content-Length sent along with it is not looked at.
  if (const std::string* encoding = request.Header("Transfer-Encoding");
      encoding && SameName(*encoding, "chunked")) {
    while (true) {
      std::size_t sizeEnd;
      while ((sizeEnd = pending.find("\r\n")) == std::string::npos) {
        if (!Receive(fd, pending)) return false;
      }
      std::size_t chunk = 0;
      // Sizes are hexadecimal, so "1a" means 26 bytes; parsing stops at the first other character,
      // which skips an extension after ";".
      std::from_chars(pending.data(), pending.data() + sizeEnd, chunk, 16);
      pending.erase(0, sizeEnd + 2);
      if (request.body.size() + chunk > kMaxBodyBytes) return false;
      // The 2 extra bytes are the line break after the data. For the last chunk, "0", they are the
      // blank line that ends the body.
      while (pending.size() < chunk + 2) {
        if (!Receive(fd, pending)) return false;
      }
      request.body.append(pending, 0, chunk);
      pending.erase(0, chunk + 2);
      if (chunk == 0) return true;
    }
  }
  // Without a Content-Length the body is empty.
  std::size_t length = 0;
  if (const std::string* value = request.Header("Content-Length")) {
    std::from_chars(value->data(), value->data() + value->size(), length);
  }
  if (length > kMaxBodyBytes) return false;
  while (pending.size() < length) {
    if (!Receive(fd, pending)) return false;
  }
  request.body = pending.substr(0, length);
  pending.erase(0, length);
  return true;
}

// Returns whether the connection can carry another request; false makes Serve close it.
bool HttpServer::WriteAnswer(int fd, const HttpRequest& request, const HttpAnswer& answer,
                             bool keepAlive) {
  std::size_t bodySize = answer.body.size();
  if (!answer.file.empty()) {
    struct stat st {};
    // Nothing has been sent yet, so with an unreadable file the client sees the connection close
    // without an answer.
    if (stat(answer.file.c_str(), &st) != 0) return false;
    bodySize = static_cast<std::size_t>(st.st_size);
  }
  // These statuses carry no body in HTTP, so the length header is left out as well.
  const bool noBody = answer.status == 304 || answer.status == 204 || answer.status < 200;
  std::string head =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + StatusText(answer.status) + "\r\n";
  head += "Server: mvdevserver\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  // States the full size even when the body will be cut: with 100 bytes and dropAfter 10, the
  // client is promised 100, gets 10 and then sees the close.
  if (!noBody) head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  if (!SendAll(fd, head.data(), head.size())) return false;
  // HEAD gets the same head, length included, but no body.
  if (noBody || request.method == "HEAD") return true;

  std::size_t limit = bodySize;
  if (answer.dropAfter) limit = std::min(*answer.dropAfter, limit);
  if (answer.stallAfter) limit = std::min(*answer.stallAfter, limit);
  const bool ok = answer.file.empty() ? SendAll(fd, answer.body.data(), limit)
                                      : SendFile(fd, answer.file, limit);
  if (ok && answer.stallAfter) {
    // The rest of the body never comes; the connection stays open.
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_; });
    return false;
  }
  return ok && !answer.dropAfter;
}

void HttpServer::Serve(Connection* connection) {
  const int fd = connection->fd;
  // Lives across requests, since one receive may bring the start of the next one.
  std::string pending;
  while (true) {
    HttpRequest request;
    if (!ReadRequest(fd, pending, request)) break;
    request.connection = connection->number;
    const HttpAnswer answer = handler_(request);
    if (answer.closeWithoutAnswer) break;
    if (answer.hang) {
      // Hold the connection without a word until the server stops.
      std::unique_lock lock(mutex_);
      stopped_.wait(lock, [this] { return stopping_; });
      break;
    }
    if (answer.delayMs > 0 && !Pause(answer.delayMs)) break;
    const std::string* connectionHeader = request.Header("Connection");
    // HTTP/1.1 connections stay open unless the client asks to close; other versions close unless
    // it asks to keep them.
    bool keepAlive = request.version == "HTTP/1.1";
    if (connectionHeader) {
      if (SameName(*connectionHeader, "close")) keepAlive = false;
      if (SameName(*connectionHeader, "keep-alive")) keepAlive = true;
    }
    if (!WriteAnswer(fd, request, answer, keepAlive) || !keepAlive) break;
  }
  {
    // Closing and clearing fd under one lock keeps Stop from shutting down a number the system has
    // already given to another socket. Setting done lets ReapFinished join this thread.
    std::lock_guard lock(mutex_);
    // A dropped answer ends with a reset-free close: the client sees the
    // body end early.
    shutdown(fd, SHUT_RDWR);
    close(fd);
    connection->fd = -1;
    connection->done = true;
  }
}

}  // namespace devserver
