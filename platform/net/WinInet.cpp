// The WinInet calls: argument checks, text conversions and the last error;
// the exchange itself is HttpRequestObject's.
#include <curl/curl.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "ce/lasterror.h"
#include "ce/wininet.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "net/CookieStore.h"
#include "net/HttpRequestObject.h"
#include "net/InternetSession.h"
#include "net/NetText.h"
#include "net/NetUrl.h"

#ifndef ERROR_INTERNET_BAD_OPTION_LENGTH
#define ERROR_INTERNET_BAD_OPTION_LENGTH 12010L
#endif

namespace {

using namespace ce::net;

// libcurl's global set-up must run once before other use of the library. InternetOpenW calls this
// first, and call_once makes simultaneous first calls wait until the set-up is done.
void EnsureCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Returns FALSE so that a BOOL call can fail in one statement; the calls that return a handle
// ignore the result and return nullptr themselves.
BOOL Failed(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Turns an error code of the request object into the BOOL convention. Success leaves the last
// error as it was.
BOOL Result(DWORD error) { return error == ERROR_SUCCESS ? TRUE : Failed(error); }

std::string Utf8(const WCHAR* text) { return ce::crt::ToUtf8(text); }

bool NetworkOnline() { return ce::device::ProfileInt("network", "online", 1) != 0; }

// Options set without a handle apply to every session opened later.
std::mutex gDefaultsMutex;
// Read and written only with gDefaultsMutex held.
Timeouts gDefaultTimeouts;

// Returns a copy, so the mutex is free again before the caller uses the values.
Timeouts DefaultTimeouts() {
  std::lock_guard lock(gDefaultsMutex);
  return gDefaultTimeouts;
}

struct NamedLevel {
  DWORD level;
  const char* name;
};

// The levels that HttpQueryInfoW answers by looking up a header. Levels computed from the
// response, such as the status code, must stay out of this table, because a match here is tried
// before the switch that handles them.
constexpr NamedLevel kNamedLevels[] = {
    {HTTP_QUERY_MIME_VERSION, "MIME-Version"},
    {HTTP_QUERY_CONTENT_TYPE, "Content-Type"},
    {HTTP_QUERY_CONTENT_TRANSFER_ENCODING, "Content-Transfer-Encoding"},
    {HTTP_QUERY_CONTENT_ID, "Content-ID"},
    {HTTP_QUERY_CONTENT_DESCRIPTION, "Content-Description"},
    {HTTP_QUERY_CONTENT_LENGTH, "Content-Length"},
    {HTTP_QUERY_CONTENT_LANGUAGE, "Content-Language"},
    {HTTP_QUERY_ALLOW, "Allow"},
    {HTTP_QUERY_PUBLIC, "Public"},
    {HTTP_QUERY_DATE, "Date"},
    {HTTP_QUERY_EXPIRES, "Expires"},
    {HTTP_QUERY_LAST_MODIFIED, "Last-Modified"},
    {HTTP_QUERY_MESSAGE_ID, "Message-ID"},
    {HTTP_QUERY_URI, "URI"},
    {HTTP_QUERY_DERIVED_FROM, "Derived-From"},
    {HTTP_QUERY_COST, "Cost"},
    {HTTP_QUERY_LINK, "Link"},
    {HTTP_QUERY_PRAGMA, "Pragma"},
    {HTTP_QUERY_CONNECTION, "Connection"},
    {HTTP_QUERY_ACCEPT, "Accept"},
    {HTTP_QUERY_ACCEPT_CHARSET, "Accept-Charset"},
    {HTTP_QUERY_ACCEPT_ENCODING, "Accept-Encoding"},
    {HTTP_QUERY_ACCEPT_LANGUAGE, "Accept-Language"},
    {HTTP_QUERY_AUTHORIZATION, "Authorization"},
    {HTTP_QUERY_CONTENT_ENCODING, "Content-Encoding"},
    {HTTP_QUERY_FORWARDED, "Forwarded"},
    {HTTP_QUERY_FROM, "From"},
    {HTTP_QUERY_IF_MODIFIED_SINCE, "If-Modified-Since"},
    {HTTP_QUERY_LOCATION, "Location"},
    {HTTP_QUERY_ORIG_URI, "Orig-URI"},
    {HTTP_QUERY_REFERER, "Referer"},
    {HTTP_QUERY_RETRY_AFTER, "Retry-After"},
    {HTTP_QUERY_SERVER, "Server"},
    {HTTP_QUERY_TITLE, "Title"},
    {HTTP_QUERY_USER_AGENT, "User-Agent"},
    {HTTP_QUERY_WWW_AUTHENTICATE, "WWW-Authenticate"},
    {HTTP_QUERY_PROXY_AUTHENTICATE, "Proxy-Authenticate"},
    {HTTP_QUERY_ACCEPT_RANGES, "Accept-Ranges"},
    {HTTP_QUERY_SET_COOKIE, "Set-Cookie"},
    {HTTP_QUERY_COOKIE, "Cookie"},
    {HTTP_QUERY_REFRESH, "Refresh"},
    {HTTP_QUERY_CONTENT_DISPOSITION, "Content-Disposition"},
    {HTTP_QUERY_AGE, "Age"},
    {HTTP_QUERY_CACHE_CONTROL, "Cache-Control"},
    {HTTP_QUERY_CONTENT_BASE, "Content-Base"},
    {HTTP_QUERY_CONTENT_LOCATION, "Content-Location"},
    {HTTP_QUERY_CONTENT_MD5, "Content-MD5"},
    {HTTP_QUERY_CONTENT_RANGE, "Content-Range"},
    {HTTP_QUERY_ETAG, "ETag"},
    {HTTP_QUERY_HOST, "Host"},
    {HTTP_QUERY_IF_MATCH, "If-Match"},
    {HTTP_QUERY_IF_NONE_MATCH, "If-None-Match"},
    {HTTP_QUERY_IF_RANGE, "If-Range"},
    {HTTP_QUERY_IF_UNMODIFIED_SINCE, "If-Unmodified-Since"},
    {HTTP_QUERY_MAX_FORWARDS, "Max-Forwards"},
    {HTTP_QUERY_PROXY_AUTHORIZATION, "Proxy-Authorization"},
    {HTTP_QUERY_RANGE, "Range"},
    {HTTP_QUERY_TRANSFER_ENCODING, "Transfer-Encoding"},
    {HTTP_QUERY_UPGRADE, "Upgrade"},
    {HTTP_QUERY_VARY, "Vary"},
    {HTTP_QUERY_VIA, "Via"},
    {HTTP_QUERY_WARNING, "Warning"},
    {HTTP_QUERY_EXPECT, "Expect"},
    {HTTP_QUERY_PROXY_CONNECTION, "Proxy-Connection"},
    {HTTP_QUERY_UNLESS_MODIFIED_SINCE, "Unless-Modified-Since"},
};

// Null tells HttpQueryInfoW that the level is not a plain header.
const char* LevelName(DWORD level) {
  for (const NamedLevel& named : kNamedLevels) {
    if (named.level == level) return named.name;
  }
  return nullptr;
}

// Finds the index-th header of that name, counted from zero and compared without case. The result
// points into pairs and is good only while that list stays unchanged.
const std::string* FindPair(const std::vector<std::pair<std::string, std::string>>& pairs,
                            std::string_view name, unsigned index) {
  for (const auto& [headerName, value] : pairs) {
    // The decrement comes last in the condition, so only headers whose name matches are counted.
    // With index 1 the first match lowers it to 0 and the second is returned.
    if (headerName.size() == name.size() &&
        strncasecmp(headerName.data(), name.data(), name.size()) == 0 && index-- == 0) {
      return &value;
    }
  }
  return nullptr;
}

// Copies a query answer out with the byte-count protocol of the queries.
BOOL AnswerText(const std::u16string& text, LPVOID buffer, LPDWORD length) {
  // Sizes here are bytes, not characters. For "200" a short buffer is told 8, terminator included,
  // while success reports 6 without it.
  const DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
  if (!buffer || *length < needed) {
    *length = needed;
    return Failed(ERROR_INSUFFICIENT_BUFFER);
  }
  auto* out = static_cast<WCHAR*>(buffer);
  // Copying by size rather than up to a zero keeps the zeros inside a HTTP_QUERY_RAW_HEADERS
  // answer.
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  out[text.size()] = 0;
  *length = static_cast<DWORD>(text.size() * sizeof(WCHAR));
  return TRUE;
}

// Accepts digits only, so an empty value, a sign or a list such as "1, 2" is refused. The value is
// checked before the buffer: a caller asking for the size still learns that the header is no
// number.
BOOL AnswerNumber(const std::string& value, LPVOID buffer, LPDWORD length) {
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
    return Failed(ERROR_HTTP_INVALID_HEADER);
  }
  if (!buffer || *length < sizeof(DWORD)) {
    *length = sizeof(DWORD);
    return Failed(ERROR_INSUFFICIENT_BUFFER);
  }
  const DWORD number = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
  // The caller's buffer is untyped and may not be aligned for a DWORD, hence memcpy instead of an
  // assignment.
  std::memcpy(buffer, &number, sizeof number);
  *length = sizeof number;
  return TRUE;
}

BOOL AnswerTime(const std::string& value, LPVOID buffer, LPDWORD length) {
  // curl_getdate understands the HTTP date forms and gives -1 for text that is no date. As in
  // AnswerNumber, the value is judged before the buffer.
  const time_t when = curl_getdate(value.c_str(), nullptr);
  if (when == -1) return Failed(ERROR_HTTP_INVALID_HEADER);
  if (!buffer || *length < sizeof(SYSTEMTIME)) {
    *length = sizeof(SYSTEMTIME);
    return Failed(ERROR_INSUFFICIENT_BUFFER);
  }
  std::tm utc{};
  // The answer is in UTC, whatever the time zone of the process.
  gmtime_r(&when, &utc);
  SYSTEMTIME time{};
  // tm counts years from 1900 and months from zero, SYSTEMTIME does neither: 124 becomes 2024, and
  // month 0 becomes 1. The milliseconds stay zero from the initialisation.
  time.wYear = static_cast<WORD>(utc.tm_year + 1900);
  time.wMonth = static_cast<WORD>(utc.tm_mon + 1);
  time.wDayOfWeek = static_cast<WORD>(utc.tm_wday);
  time.wDay = static_cast<WORD>(utc.tm_mday);
  time.wHour = static_cast<WORD>(utc.tm_hour);
  time.wMinute = static_cast<WORD>(utc.tm_min);
  time.wSecond = static_cast<WORD>(utc.tm_sec);
  std::memcpy(buffer, &time, sizeof time);
  *length = sizeof time;
  return TRUE;
}

// A TCP connection to the address's host and port, given up after a while.
bool CanConnect(const NetUrl& url, int timeoutMs) {
  addrinfo hints{};
  // The address family is left open, so IPv4 and IPv6 addresses are both returned; the socket type
  // limits the list to one entry per address for TCP.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(url.port);
  if (getaddrinfo(url.host.c_str(), port.c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  // The addresses are tried in turn until one connects. The timeout applies to each attempt, not
  // to the name lookup or the sum: three silent addresses at 2000 ms can take six seconds.
  for (addrinfo* address = found; address && !connected; address = address->ai_next) {
    // Without SOCK_NONBLOCK connect would wait for the system's own, much longer limit, and poll
    // could not bound it.
    const int fd = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address->ai_protocol);
    // A family this system does not support is no failure of the host, so the next address gets
    // its turn.
    if (fd < 0) continue;
    if (connect(fd, address->ai_addr, address->ai_addrlen) == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd waiter{fd, POLLOUT, 0};
      // A result of 1 means the attempt has ended, not that it worked: a refused connection wakes
      // poll as well. SO_ERROR tells the two apart, zero being success.
      if (poll(&waiter, 1, timeoutMs) == 1) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        connected = error == 0;
      }
    }
    // The connection is only a probe and carries no data, so each socket is closed whether it
    // connected or not.
    close(fd);
  }
  freeaddrinfo(found);
  return connected;
}

// The wait for each address when InternetCheckConnectionW probes a host.
constexpr int kCheckTimeoutMs = 2000;

}  // namespace

HINTERNET InternetOpenW(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                        DWORD flags) {
  EnsureCurl();
  if (flags & INTERNET_FLAG_ASYNC) {
    Failed(ERROR_INVALID_PARAMETER);  // only blocking calls on this device
    return nullptr;
  }
  auto session = std::make_shared<InternetSession>(Utf8(agent), accessType, flags);
  // Timeouts are handed down at creation: defaults to session, session to connection, connection
  // to request. Each object then has settings of its own that InternetSetOptionW can change.
  session->SetTimeouts(DefaultTimeouts());
  // A session has no parent; connections are inserted below it and requests below their
  // connection.
  return InsertInternetHandle(std::move(session), nullptr);
}

HINTERNET InternetConnectW(HINTERNET internet, LPCWSTR serverName, INTERNET_PORT serverPort,
                           LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                           DWORD_PTR context) {
  auto session = LookupInternetHandleAs<InternetSession>(internet);
  if (!session) return nullptr;
  std::string host = Utf8(serverName);
  // Host names compare without case, so one spelling is kept. The cast to unsigned char is needed
  // because tolower is undefined for negative values, which UTF-8 bytes can be.
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // An IPv6 literal loses its URL brackets, "[::1]" becoming "::1". The size test leaves a bare
  // "[]" alone instead of cutting it to nothing.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (host.empty()) {
    Failed(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto connection = std::make_shared<InternetConnection>(
      session, std::move(host), serverPort, Utf8(userName), Utf8(password), service, flags);
  connection->SetTimeouts(session->GetTimeouts());
  // The parent goes in as a plain pointer; the local shared_ptr keeps it alive during the
  // insertion.
  InternetObject* parent = session.get();
  return InsertInternetHandle(std::move(connection), parent);
}

HINTERNET HttpOpenRequestW(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                           LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
  auto connection = LookupInternetHandleAs<InternetConnection>(connect);
  if (!connection) return nullptr;
  // Only a connection opened for the HTTP service can carry requests; one for another service
  // counts as a handle of the wrong type.
  if (connection->Service() != INTERNET_SERVICE_HTTP) {
    ce::net::SetIncorrectHandleTypeError();
    return nullptr;
  }
  // A null or empty verb means GET.
  std::string method = verb && *verb ? Utf8(verb) : "GET";
  std::string target = EscapeRequestTarget(Utf8(objectName));
  // The target must begin with a slash: "index.html" becomes "/index.html" and an empty name "/".
  // A lone "*" stays, being the request target that addresses the server as a whole.
  if (target.empty() || (target.front() != '/' && target != "*")) target.insert(0, "/");
  const std::string versionText = version ? Utf8(version) : "";
  // Only "HTTP/1.0", in either case, selects the old version; a null or different text leaves
  // http10 false.
  const bool http10 = strcasecmp(versionText.c_str(), "HTTP/1.0") == 0;
  // The flag on either the connection or the request is enough, so a request cannot drop the
  // security its connection asked for.
  const bool secure = ((flags | connection->Flags()) & INTERNET_FLAG_SECURE) != 0;

  auto request = std::make_shared<HttpRequestObject>(connection, std::move(method),
                                                     std::move(target), http10, secure, flags);
  request->SetTimeouts(connection->GetTimeouts());
  if (acceptTypes) {
    std::string accept;
    for (LPCWSTR* type = acceptTypes; *type; ++type) {
      if (!**type) continue;
      if (!accept.empty()) accept += ", ";
      accept += HeaderBytes(WideArgument(*type, static_cast<DWORD>(-1)));
    }
    if (!accept.empty()) request->AddHeaders("Accept: " + accept, HTTP_ADDREQ_FLAG_ADD);
  }
  if (referrer && *referrer) {
    // A length of -1 is WinInet's way of saying that the text ends at its zero.
    request->AddHeaders("Referer: " + HeaderBytes(WideArgument(referrer, static_cast<DWORD>(-1))),
                        HTTP_ADDREQ_FLAG_ADD);
  }
  InternetObject* parent = connection.get();
  return InsertInternetHandle(std::move(request), parent);
}

BOOL InternetCloseHandle(HINTERNET handle) { return CloseInternetHandle(handle) ? TRUE : FALSE; }

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) {
  std::shared_ptr<InternetObject> object;
  // No handle means the process-wide defaults are to be changed; a handle that is given must
  // exist.
  if (handle) {
    object = LookupInternetHandle(handle);
    if (!object) return FALSE;
  }
  switch (option) {
    case INTERNET_OPTION_CONNECT_TIMEOUT:
    case INTERNET_OPTION_SEND_TIMEOUT:
    case INTERNET_OPTION_RECEIVE_TIMEOUT:
    case INTERNET_OPTION_DATA_SEND_TIMEOUT:
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: {
      if (!buffer) return Failed(ERROR_INVALID_PARAMETER);
      if (bufferLength < sizeof(DWORD)) return Failed(ERROR_INTERNET_BAD_OPTION_LENGTH);
      DWORD value = 0;
      std::memcpy(&value, buffer, sizeof value);
      // All timeouts are read, one is replaced and the set is written back, so the others keep
      // their values. The plain and DATA variants of an option share one field.
      Timeouts timeouts = object ? object->GetTimeouts() : DefaultTimeouts();
      if (option == INTERNET_OPTION_CONNECT_TIMEOUT) {
        timeouts.connectMs = value;
      } else if (option == INTERNET_OPTION_SEND_TIMEOUT ||
                 option == INTERNET_OPTION_DATA_SEND_TIMEOUT) {
        timeouts.sendMs = value;
      } else {
        timeouts.receiveMs = value;
      }
      if (object) {
        object->SetTimeouts(timeouts);
      } else {
        std::lock_guard lock(gDefaultsMutex);
        gDefaultTimeouts = timeouts;
      }
      return TRUE;
    }
    case INTERNET_OPTION_USER_AGENT: {
      // The cast also gives null when no handle was passed, so the agent can be set only on a
      // session and has no process-wide default.
      auto session = std::dynamic_pointer_cast<InternetSession>(object);
      if (!session) return Failed(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
      if (!buffer) return Failed(ERROR_INVALID_PARAMETER);
      session->SetAgent(Utf8(static_cast<const WCHAR*>(buffer)));
      return TRUE;
    }
    case INTERNET_OPTION_SECURITY_FLAGS:
      // Certificate checks stay on whatever is asked.
      return TRUE;
    default:
      return Failed(ERROR_INTERNET_INVALID_OPTION);
  }
}

BOOL HttpAddRequestHeadersW(HINTERNET request, LPCWSTR headers, DWORD headersLength,
                            DWORD modifiers) {
  auto object = LookupInternetHandleAs<HttpRequestObject>(request);
  if (!object) return FALSE;
  if (!headers) return Failed(ERROR_INVALID_PARAMETER);
  // AddHeaders returns an error code, which Result turns into the last error.
  return Result(object->AddHeaders(HeaderBytes(WideArgument(headers, headersLength)), modifiers));
}

BOOL HttpSendRequestW(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                      DWORD optionalLength) {
  auto object = LookupInternetHandleAs<HttpRequestObject>(request);
  if (!object) return FALSE;
  std::string body;
  // The explicit length keeps zero bytes in a binary body. A length without a pointer sends no
  // body.
  if (optional && optionalLength) body.assign(static_cast<const char*>(optional), optionalLength);
  return Result(object->Send(HeaderBytes(WideArgument(headers, headersLength)), std::move(body)));
}

// Starts a request whose body follows in pieces: this call, then InternetWriteFile as often as
// needed, then HttpEndRequestW. Without buffersIn there are no extra headers and the announced
// total is zero.
BOOL HttpSendRequestExW(HINTERNET request, LPINTERNET_BUFFERSW buffersIn,
                        LPINTERNET_BUFFERSW buffersOut, DWORD flags, DWORD_PTR context) {
  auto object = LookupInternetHandleAs<HttpRequestObject>(request);
  if (!object) return FALSE;
  std::string headers;
  std::uint64_t total = 0;
  const void* initial = nullptr;
  DWORD initialLength = 0;
  if (buffersIn) {
    headers = HeaderBytes(WideArgument(buffersIn->lpcszHeader, buffersIn->dwHeadersLength));
    initial = buffersIn->lpvBuffer;
    // A length without a buffer is ignored, as there is nothing to read.
    initialLength = initial ? buffersIn->dwBufferLength : 0;
    // The total is never smaller than the first piece: a total of 0 with 100 initial bytes is
    // announced as 100.
    total = std::max<std::uint64_t>(buffersIn->dwBufferTotal, initialLength);
  }
  return Result(object->SendEx(headers, total, initial, initialLength));
}

BOOL HttpEndRequestW(HINTERNET request, LPINTERNET_BUFFERSW buffersOut, DWORD flags,
                     DWORD_PTR context) {
  auto object = LookupInternetHandleAs<HttpRequestObject>(request);
  if (!object) return FALSE;
  return Result(object->End());
}

BOOL InternetWriteFile(HINTERNET file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten) {
  auto object = LookupInternetHandleAs<HttpRequestObject>(file);
  if (!object) return FALSE;
  // A null buffer is accepted when nothing is to be written. The count is cleared before the work
  // starts, so a call that fails early reports no stale number.
  if (!bytesWritten || (!buffer && bytesToWrite)) return Failed(ERROR_INVALID_PARAMETER);
  *bytesWritten = 0;
  return Result(object->Write(buffer, bytesToWrite, bytesWritten));
}

BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  auto object = LookupInternetHandleAs<HttpRequestObject>(file);
  if (!object) return FALSE;
  // The count is cleared before the read because callers use it to find the end: in WinInet,
  // success with zero bytes means the body is finished.
  if (!bytesRead || (!buffer && bytesToRead)) return Failed(ERROR_INVALID_PARAMETER);
  *bytesRead = 0;
  return Result(object->Read(buffer, bytesToRead, bytesRead));
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                    LPDWORD index) {
  auto object = LookupInternetHandleAs<HttpRequestObject>(request);
  if (!object) return FALSE;
  if (!bufferLength) return Failed(ERROR_INVALID_PARAMETER);
  // infoLevel carries two things: what is asked for, and modifier bits that choose the side and
  // the form of the answer.
  const DWORD modifiers = infoLevel & HTTP_QUERY_MODIFIER_FLAGS_MASK;
  const DWORD level = infoLevel & HTTP_QUERY_HEADER_MASK;
  const unsigned wanted = index ? *index : 0;
  const bool fromRequest = (modifiers & HTTP_QUERY_FLAG_REQUEST_HEADERS) != 0;
  const HttpResponse* response = object->Response();
  // The request's own headers can be queried before anything was sent; all other queries need a
  // response.
  if (!fromRequest && !response) return Failed(ERROR_INTERNET_INCORRECT_HANDLE_STATE);

  std::string value;
  bool byName = false;
  if (level == HTTP_QUERY_CUSTOM || LevelName(level)) {
    std::string name;
    if (level == HTTP_QUERY_CUSTOM) {
      // For a custom query the buffer is input and output: it holds the header's name on entry and
      // receives the value. The name is copied out here, before an answer can overwrite it.
      if (!buffer) return Failed(ERROR_INVALID_PARAMETER);
      name = HeaderBytes(WideArgument(static_cast<const WCHAR*>(buffer), static_cast<DWORD>(-1)));
    } else {
      name = LevelName(level);
    }
    const std::string* found = fromRequest ? FindPair(object->RequestHeaders(), name, wanted)
                                           : response->Find(name, wanted);
    // Also the regular end of an enumeration, when the index has passed the last header of that
    // name.
    if (!found) return Failed(ERROR_HTTP_HEADER_NOT_FOUND);
    value = *found;
    byName = true;
  } else if (fromRequest) {
    // What remains are levels taken from the response, which have no counterpart on the request
    // side.
    return Failed(ERROR_HTTP_HEADER_NOT_FOUND);
  } else {
    switch (level) {
      case HTTP_QUERY_STATUS_CODE:
        value = std::to_string(response->status);
        break;
      case HTTP_QUERY_STATUS_TEXT:
        value = response->reason;
        break;
      case HTTP_QUERY_VERSION:
        value = response->version;
        break;
      case HTTP_QUERY_RAW_HEADERS_CRLF:
        value = response->RawCrlf();
        break;
      case HTTP_QUERY_RAW_HEADERS: {
        // Each line ended by a zero, the block by one more.
        value = response->statusLine;
        // The zeros become part of the string. The extra one that closes the block is the
        // terminator AnswerText adds.
        value += '\0';
        for (const std::string& line : response->lines) {
          value += line;
          value += '\0';
        }
        break;
      }
      default:
        return Failed(ERROR_HTTP_INVALID_QUERY_REQUEST);
    }
  }

  BOOL ok = FALSE;
  // The number form wins if both forms are asked for. With it, status 404 comes back as a DWORD
  // instead of text.
  if (modifiers & HTTP_QUERY_FLAG_NUMBER) {
    ok = AnswerNumber(value, buffer, bufferLength);
  } else if (modifiers & HTTP_QUERY_FLAG_SYSTEMTIME) {
    ok = AnswerTime(value, buffer, bufferLength);
  } else {
    ok = AnswerText(HeaderText(value), buffer, bufferLength);
  }
  // Advances only after a header was delivered, so a retry with a larger buffer gets the same one.
  // With two Set-Cookie headers, calls starting from index 0 return both, and the third finds
  // none.
  if (ok && byName && index) ++*index;
  return ok;
}

// The result is itself the error code, not a BOOL, and the last error is not set.
DWORD InternetAttemptConnect(DWORD reserved) {
  return NetworkOnline() ? ERROR_SUCCESS : ERROR_INTERNET_DISCONNECTED;
}

BOOL InternetCheckConnectionW(LPCWSTR url, DWORD flags, DWORD reserved) {
  if (!NetworkOnline()) return Failed(ERROR_INTERNET_DISCONNECTED);
  // Without a URL there is no host to probe, and the online setting alone decides.
  if (!url || !*url) return TRUE;
  const NetUrl parsed = ParseUrl(Utf8(url));
  if (!parsed.valid) return Failed(ERROR_INTERNET_INVALID_URL);
  if (!CanConnect(parsed, kCheckTimeoutMs)) return Failed(ERROR_INTERNET_CANNOT_CONNECT);
  return TRUE;
}

BOOL InternetSetCookieW(LPCWSTR url, LPCWSTR cookieName, LPCWSTR cookieData) {
  if (!url || !cookieData) return Failed(ERROR_INVALID_PARAMETER);
  const NetUrl parsed = ParseUrl(Utf8(url));
  if (!parsed.valid) return Failed(ERROR_INTERNET_INVALID_URL);
  const std::string name =
      cookieName ? HeaderBytes(WideArgument(cookieName, static_cast<DWORD>(-1))) : "";
  const std::string data = HeaderBytes(WideArgument(cookieData, static_cast<DWORD>(-1)));
  // A null cookieName reaches the store as an empty name, with cookieData passed along unchanged.
  if (!CookieStore::Instance().SetFromCall(parsed, name, data)) {
    return Failed(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

BOOL InternetGetCookieW(LPCWSTR url, LPCWSTR cookieName, LPWSTR cookieData, LPDWORD size) {
  if (!url || !size) return Failed(ERROR_INVALID_PARAMETER);
  const NetUrl parsed = ParseUrl(Utf8(url));
  if (!parsed.valid) return Failed(ERROR_INTERNET_INVALID_URL);
  const std::u16string text = HeaderText(CookieStore::Instance().CookiesFor(parsed, true));
  // Having no cookies is a failure of its own, tested before the size, so a size query for such a
  // URL fails too.
  if (text.empty()) return Failed(ERROR_NO_MORE_ITEMS);
  // Asking for the size succeeds here, unlike in AnswerText, and only this answer is in bytes. For
  // "a=b" it is 8; a short buffer is told 4 characters, and success reports 3.
  if (!cookieData) {
    *size = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));  // in bytes, as documented
    return TRUE;
  }
  if (*size < text.size() + 1) {
    *size = static_cast<DWORD>(text.size() + 1);
    return Failed(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(cookieData, text.data(), text.size() * sizeof(WCHAR));
  cookieData[text.size()] = 0;
  *size = static_cast<DWORD>(text.size());
  return TRUE;
}

BOOL InternetGetLastResponseInfoW(LPDWORD error, LPWSTR buffer, LPDWORD bufferLength) {
  // HTTP keeps no response text of its own: the answer is always empty.
  if (!error || !bufferLength) return Failed(ERROR_INVALID_PARAMETER);
  *error = 0;
  // With a length of zero there is no room even for the terminator, so the buffer is left
  // untouched.
  if (buffer && *bufferLength > 0) buffer[0] = 0;
  *bufferLength = 0;
  return TRUE;
}
