/*
 * Wraps the WinInet handles of one HTTP exchange, which build on each other: Open makes the
 * internet handle, Connect the connection under it, and OpenRequest the request that sending,
 * querying and reading then use. Some calls go through the processor and others straight to
 * WinInet on the calling thread. Steps that are called too early or fail mostly raise MVException,
 * while the query and transfer calls return their failure to the caller. Close and the destructor
 * both release the handles from the request up to the internet handle.
 */
#include "server/HTTPConnection.h"

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"

// The null handles mark which steps have not been done yet; the checks in the later methods rely
// on that.
HTTPConnection::HTTPConnection(CWininetProcessor* processor)
    : m_internet(nullptr), m_connection(nullptr), m_request(nullptr), m_processor(processor) {}

// Runs while m_processor still exists, since members are destroyed only after this body. Child
// handles are closed before the handle they were made from.
HTTPConnection::~HTTPConnection() {
  Scoper scope("HTTPConnection::~HTTPConnection()");
  CloseThroughProcessor(m_request);
  CloseThroughProcessor(m_connection);
  CloseThroughProcessor(m_internet);
}

// The direct close is tried only if the processor's close failed and it has no worker left; with a
// worker present, the processor's answer stands. The handle is taken by reference and set to null,
// so a later close of the same member does nothing.
void HTTPConnection::CloseThroughProcessor(HINTERNET& handle) {
  if (handle == nullptr) return;
  if (!m_processor->InternetCloseHandle(handle) && !m_processor->HasWorker()) {
    ::InternetCloseHandle(handle);
  }
  handle = nullptr;
}

// Acts on the internet handle, from which WinInet hands settings down to handles created later.
// Connect therefore sets its timeouts before it makes the connection handle.
BOOL HTTPConnection::SetOption(DWORD option, LPVOID buffer, DWORD length) {
  Scoper scope("HTTPConnection::SetOption()");
  if (m_internet == nullptr) throw MVException(MVERR_HTTP_NOT_OPEN, 0);
  return InternetSetOptionW(m_internet, option, buffer, length);
}

void HTTPConnection::AttemptConnect() {
  Scoper scope("HTTPConnection::AttemptConnect()");
  const DWORD result = m_processor->InternetAttemptConnect(0);
  if (result != ERROR_SUCCESS) throw MVException(MVERR_HTTP_STEP, static_cast<LONG>(result));
}

void HTTPConnection::Open(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                          DWORD flags) {
  Scoper scope("HTTPConnection::Open()");
  m_internet = m_processor->InternetOpen(agent, accessType, proxy, proxyBypass, flags);
  if (m_internet == nullptr) throw MVException(MVERR_HTTP_STEP, static_cast<LONG>(GetLastError()));
}

void HTTPConnection::Connect(LPCWSTR server, INTERNET_PORT port, LPCWSTR user, LPCWSTR password,
                             DWORD service, DWORD flags, DWORD_PTR context) {
  Scoper scope("HTTPConnection::Connect()");
  if (m_internet == nullptr) throw MVException(MVERR_HTTP_NOT_OPEN, 0);
  // Drops an error code left by earlier calls, so that the exception below cannot report one older
  // than this attempt.
  SetLastError(0);
  DWORD timeout = kConnectTimeoutMs;
  SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof timeout);
  SetOption(INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout);
  // The lost-connection watchdog gives up only on a server it cannot reach.
  DWORD silence = kReceiveTimeoutMs;
  SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, &silence, sizeof silence);
  m_connection = m_processor->InternetConnect(m_internet, server, port, user, password, service,
                                              flags, context);
  if (m_connection == nullptr) {
    throw MVException(MVERR_HTTP_STEP, static_cast<LONG>(GetLastError()));
  }
}

bool HTTPConnection::OpenRequest(LPCWSTR verb, LPCWSTR object, LPCWSTR version, LPCWSTR referrer,
                                 LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context) {
  Scoper scope("HTTPConnection::OpenRequest()");
  if (m_internet == nullptr || m_connection == nullptr) {
    throw MVException(MVERR_HTTP_NOT_OPEN, 0);
  }
  m_request = m_processor->HttpOpenRequest(m_connection, verb, object, version, referrer,
                                           acceptTypes, flags, context);
  // A refusal is returned, not raised, so a caller has two failures to handle: the exception for a
  // missing handle and false for a refused request. HttpRequest::OpenRequest maps both to one
  // result.
  return m_request != nullptr;
}

BOOL HTTPConnection::SendRequest(LPCWSTR headers, DWORD headersLength, LPVOID optional,
                                 DWORD optionalLength) {
  Scoper scope("HTTPConnection::SendRequest()");
  if (m_request == nullptr) throw MVException(MVERR_HTTP_NOT_OPEN, 0);
  SetLastError(0);
  const BOOL sent =
      m_processor->HttpSendRequest(m_request, headers, headersLength, optional, optionalLength);
  // A failed send always leaves by this exception, so a caller that gets a return value has a
  // request that was sent.
  if (!sent) throw MVException(MVERR_HTTP_STEP, static_cast<LONG>(GetLastError()));
  return sent;
}

BOOL HTTPConnection::QueryInfo(DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                               LPDWORD index) {
  Scoper scope("HTTPConnection::QueryInfo()");
  if (m_request == nullptr) throw MVException(MVERR_HTTP_NOT_OPEN, 0);
  return m_processor->HttpQueryInfo(m_request, infoLevel, buffer, bufferLength, index);
}

// WinInet reports the end of the body as success with zero bytes read, so callers must test the
// return value and the count separately, as HttpRequest::ReadBodyToFile does.
BOOL HTTPConnection::ReadFile(LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) {
  Scoper scope("HTTPConnection::ReadFile()");
  if (m_request == nullptr) throw MVException(MVERR_HTTP_NOT_OPEN, 0);
  return m_processor->InternetReadFile(m_request, buffer, bytesToRead, bytesRead);
}

BOOL HTTPConnection::WriteFile(LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten) {
  Scoper scope("HTTPConnection::WriteFile()");
  return m_processor->InternetWriteFile(m_request, buffer, bytesToWrite, bytesWritten);
}

// Reduces the WinInet code to true or false and raises nothing, unlike AttemptConnect, which goes
// through the processor and puts the code into its exception.
bool HTTPConnection::InternetAttemptConnect(DWORD reserved) {
  Scoper scope("HTTPConnection::InternetAttemptConnect()");
  return ::InternetAttemptConnect(reserved) == ERROR_SUCCESS;
}

BOOL HTTPConnection::HttpAddRequestHeaders(LPCWSTR headers, DWORD length, DWORD modifiers) {
  Scoper scope("HTTPConnection::HttpAddRequestHeaders()");
  return HttpAddRequestHeadersW(m_request, headers, length, modifiers);
}

BOOL HTTPConnection::HttpSendRequestEx(LPINTERNET_BUFFERSW buffersIn,
                                       LPINTERNET_BUFFERSW buffersOut, DWORD flags,
                                       DWORD_PTR context) {
  Scoper scope("HTTPConnection::HttpSendRequestEx()");
  return HttpSendRequestExW(m_request, buffersIn, buffersOut, flags, context);
}

// Completes a request that was started with HttpSendRequestEx and filled with WriteFile.
BOOL HTTPConnection::EndRequest() {
  Scoper scope("HTTPConnection::EndRequest()");
  return m_processor->HttpEndRequest(m_request, nullptr, 0, 0);
}

void HTTPConnection::Close() {
  Scoper scope("HTTPConnection::Close()");
  // The list holds the addresses of the members, so the loop can reset the members themselves.
  // After it, the methods that check their handles raise MVERR_HTTP_NOT_OPEN until Open, Connect
  // and OpenRequest run again.
  for (HINTERNET* handle : {&m_request, &m_connection, &m_internet}) {
    if (*handle != nullptr) ::InternetCloseHandle(*handle);
    *handle = nullptr;
  }
}
