/*
 * Runs an exchange in two calls: Start opens session, connection and request and sends it, then
 * FillResponse reads status, headers and body from the same connection. FillResponse therefore
 * needs a Start before it, and has to finish before the next Start closes that connection. The
 * cancel flag is checked between the steps of Start, before the body and after each piece of it.
 */
#include "MvSyncSvc/http/HTTPTransactionWin.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "MvSyncSvc/http/HTTPHeaders.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/SessionCookie.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "server/HTTPConnection.h"
#include "server/LogMasking.h"

namespace {

// WinInet takes a null user or password as none given. The pointer belongs to text and is good
// only as long as text lives unchanged.
const WCHAR* NullWhenEmpty(const std::u16string& text) {
  return text.empty() ? nullptr : text.c_str();
}

}  // namespace

HTTPTransactionWin::HTTPTransactionWin(HTTPConnection* connection) : m_connection(connection) {}

HTTPTransactionWin::~HTTPTransactionWin() = default;

// Reading stops at the first character that is no digit: "8443" gives 8443 and "80a" gives 80,
// while "a80" gives 443 for an https address.
INTERNET_PORT HTTPTransactionWin::PortOf(const HTTPRequest& request) {
  INTERNET_PORT port =
      request.IsSecure() ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  const std::u16string& text = request.GetPort();
  if (text.empty() || text[0] < u'0' || text[0] > u'9') return port;
  unsigned long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') break;
    value = value * 10 + (c - u'0');
    if (value > 0xFFFF) break;
  }
  return static_cast<INTERNET_PORT>(value);
}

void HTTPTransactionWin::Start(HTTPRequest& request, const CancelFlag* cancel) {
  Scoper scope("HTTPTransactionWin::Start()");
  m_connection->Close();
  m_connection->AttemptConnect();
  CheckCancel(cancel);
  m_connection->Open(request.GetUserAgent().c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr,
                     0);
  // A server that takes the request and then sends nothing would hold the
  // sync thread for good: an answer that stops coming for this long fails.
  DWORD receiveTimeout = kReceiveTimeoutMs;
  // WinInet hands a session's options down to the handles made from it, so the timeout is set
  // before Connect. The option is passed as a pointer to a DWORD in milliseconds, hence the local
  // variable.
  m_connection->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeout, sizeof receiveTimeout);
  CheckCancel(cancel);
  m_connection->Connect(request.GetHost().c_str(), PortOf(request),
                        NullWhenEmpty(request.GetUser()), NullWhenEmpty(request.GetPassword()),
                        INTERNET_SERVICE_HTTP, 0, 0);
  CheckCancel(cancel);
  // An https address is spoken over TLS with its certificate checked.
  const DWORD flags = kRequestFlags | (request.IsSecure() ? INTERNET_FLAG_SECURE : 0);
  m_connection->OpenRequest(request.GetMethod().c_str(), request.GetPathQuery().c_str(), nullptr,
                            nullptr, nullptr, flags, 0);
  CheckCancel(cancel);
  // A fresh copy of the service goes on with the session its sign-in got.
  sessioncookie::Restore(request);
  // A copy, because ToText returns a reference to a buffer that its next call rewrites, and the
  // same text is needed again for the log below.
  const std::u16string headers = request.GetHeaders().ToText();
  // The header length counts characters, the body size counts bytes.
  m_connection->SendRequest(headers.empty() ? nullptr : headers.c_str(),
                            static_cast<DWORD>(headers.size()),
                            const_cast<char*>(request.GetBody()), request.GetBodySize());

  // Neither the address's credentials, nor cookies, nor form passwords
  // reach the trace log.
  std::u16string body;
  // Going through unsigned char keeps the sign out of the wide character: byte 0xE9 becomes
  // 0x00E9, not 0xFFE9. This copy serves the log only; the request has already gone out with its
  // own bytes.
  for (DWORD i = 0; i < request.GetBodySize(); ++i) {
    body.push_back(static_cast<char16_t>(static_cast<unsigned char>(request.GetBody()[i])));
  }
  std::u16string line;
  TraceLog::Log(FormatString(line, u"\nHTTP Request:\n%s %s\n%s%s", request.GetMethod().c_str(),
                             MaskUrlCredentials(request.GetURLText().c_str()).c_str(),
                             MaskHeaderSecrets(headers.c_str()).c_str(),
                             MaskFormSecrets(body.c_str()).c_str()),
                2);
}

void HTTPTransactionWin::FillResponse(HTTPResponse& response, const CancelFlag* cancel) {
  Scoper scope("HTTPTransactionWin::FillResponse()");
  // Status and headers are stored before the body is read, so the response holds them even when
  // reading the body is broken off.
  response.SetCode(ReadCode());
  std::unique_ptr<HTTPHeaders> headers = ReadHeaders();
  response.SetHeaders(headers ? *headers : HTTPHeaders());
  CheckCancel(cancel);
  ReadBody(response, cancel);
  std::u16string line;
  TraceLog::Log(FormatString(line, u"\nHTTP Response:\n%d\n%s\n", response.GetCode(),
                             MaskHeaderSecrets(response.GetHeaders().ToText().c_str()).c_str()),
                2);
}

LONG HTTPTransactionWin::ReadCode() {
  Scoper scope("HTTPTransactionWin::ReadCode()");
  DWORD code = 0;
  DWORD size = sizeof(code);
  // A status that cannot be read gives 0 and no exception, unlike a failed header query, which
  // throws.
  if (!m_connection->QueryInfo(kStatusCodeLevel, &code, &size, nullptr)) return 0;
  return static_cast<LONG>(code);
}

std::unique_ptr<HTTPHeaders> HTTPTransactionWin::ReadHeaders() {
  Scoper scope("HTTPTransactionWin::ReadHeaders()");
  // Room for the usual answer's headers, so that one query mostly does;
  // longer ones are asked again at their size.
  DWORD size = kHeaderBufferBytes;
  // The extra WCHAR is not counted in size, so the query cannot write over it and the zeroed
  // buffer keeps a terminator.
  void* buffer = std::calloc(size + sizeof(WCHAR), 1);
  if (buffer == nullptr) throw MVException(MVERR_BUFFER_GROW, 0);
  FillBufferFromQuery(kRawHeadersLevel, &buffer, &size);
  if (buffer == nullptr) return nullptr;
  const WCHAR* text = static_cast<const WCHAR*>(buffer);
  // After the query, size is the length of the answer in bytes: 600 bytes make 300 characters.
  // Whatever follows the first zero character is cut off before parsing.
  std::u16string raw(text, size / sizeof(WCHAR));
  const size_t end = raw.find(u'\0');
  if (end != std::u16string::npos) raw.resize(end);
  std::free(buffer);
  return std::make_unique<HTTPHeaders>(raw);
}

// On return *buffer holds the answer and *size its length in bytes. When a query fails, the buffer
// is freed and *buffer set to null before the exception, so the caller has nothing left to free.
void HTTPTransactionWin::FillBufferFromQuery(DWORD level, void** buffer, DWORD* size) {
  Scoper scope("HTTPTransactionWin::FillBufferFromQuery()");
  if (buffer == nullptr || size == nullptr) throw MVException(MVERR_HEADER_NO_BUFFER, 0);
  if (m_connection->QueryInfo(level, *buffer, size, nullptr)) return;
  // Read before free, which might change the last error.
  DWORD error = GetLastError();
  std::free(*buffer);
  *buffer = nullptr;
  // A buffer that is too small is the one failure with a second try, because WinInet has then put
  // the needed number of bytes into *size. With 2048 offered and 5000 needed, 5002 bytes are
  // allocated and 5000 offered.
  if (error != ERROR_INSUFFICIENT_BUFFER) throw MVException(MVERR_HTTP_HEADER_READ, error);
  // One unit more than asked for, so that the text always ends.
  *buffer = std::calloc(*size + sizeof(WCHAR), 1);
  if (*buffer == nullptr) throw MVException(MVERR_BUFFER_GROW, 0);
  if (m_connection->QueryInfo(level, *buffer, size, nullptr)) return;
  error = GetLastError();
  std::free(*buffer);
  *buffer = nullptr;
  throw MVException(MVERR_HTTP_HEADER_READ, error);
}

void HTTPTransactionWin::ReadBody(HTTPResponse& response, const CancelFlag* cancel) {
  Scoper scope("HTTPTransactionWin::ReadBody()");
  // One buffer serves all pieces, so memory use does not grow with the body: 70000 bytes take at
  // least three reads of up to 32786 bytes.
  std::vector<char> buffer(kReadBufferBytes, 0);
  while (true) {
    DWORD read = 0;
    // A read of zero bytes is WinInet's sign that the body has ended.
    if (!m_connection->ReadFile(buffer.data(), kReadBufferBytes, &read) || read == 0) break;
    DWORD written = 0;
    // Writes the count just read, not the buffer's size, since a piece can be shorter than the
    // buffer.
    response.WriteBody(buffer.data(), read, &written);
    // Clearing the bytes just read is enough to have a buffer of zeros before the next read, as
    // the rest is still zero.
    std::memset(buffer.data(), 0, read);
    CheckCancel(cancel);
  }
}
