/*
 * Fetches a server answer into a local file and reports the outcome as one small number. GetToFile
 * and GetPackage prepare the headers and call GetOnce, which opens the file, lets GetExchange talk
 * to the server and closes or deletes the file at the end. Within an exchange, Begin must run
 * first, because Connect, the cookie calls and OpenRequest all work from the address parts it
 * stores. ReadResponse then turns the HTTP status into a result, and the body is stored only when
 * that is kOk. FinishRequest comes last, since it closes the handles that the header queries need.
 */
#include "server/HttpRequest.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "server/CServerErrorAnswer.h"
#include "server/CSessionID.h"
#include "server/CWininetProcessor.h"
#include "server/HTTPConnection.h"
#include "server/LogMasking.h"
#include "ui/ProgressListener.h"

namespace {

// WinInet queries take their buffer size in bytes, so the first two constants are divided by
// sizeof(WCHAR) for the array length: 2048 bytes make 1024 characters. The constants ending in
// Chars size their arrays directly.
constexpr DWORD kRawHeaderBytes = 2048;
constexpr DWORD kStatusBytes = 256;
constexpr DWORD kHeaderValueChars = 128;
constexpr DWORD kLastResponseChars = 1024;

void LogLine(const WCHAR* text) { TraceLog::Log(text, 1); }

void LogLine(const std::u16string& text) { TraceLog::Log(text.c_str(), 1); }

}  // namespace

// True for whatever is not an answer of the server, which includes a cancelled request (1) and the
// session results (14 and 15).
bool HttpRequest::IsTransportError(int result) {
  return result != kOk && result != kServerError && result != kNotModified;
}
// Tests the range 2 to 9, so a new result number placed between those two constants joins this
// group. The file-write test below works the same way with 10 to 12.
bool HttpRequest::IsConnectError(int result) {
  return result >= kOpenRequestFailed && result <= kEndRequestFailed;
}
bool HttpRequest::IsFileWriteError(int result) {
  return result >= kLocalOpenFailed && result <= kStorageCardMissing;
}
bool HttpRequest::IsFileReadError(int result) { return result == kPrepareUploadFailed; }
bool HttpRequest::IsSessionError(int result) {
  return result == kSessionCookieFailed || result == kReloginNeeded;
}

// The groups do not overlap, so the order of the tests does not matter. Result 7 gives 202 and 15
// gives 203, while 1, 16 and 17 give 0.
int HttpRequest::GetErrorIdOfResult(int result) {
  if (IsConnectError(result)) return kConnectErrorId;
  if (IsFileWriteError(result)) return kFileWriteErrorId;
  if (IsFileReadError(result)) return kFileReadErrorId;
  if (IsSessionError(result)) return kSessionErrorId;
  return 0;
}

HttpRequest::HttpRequest(ProgressListener* cancelSource) : HttpRequest(nullptr, cancelSource) {
  // The delegated constructor has already finished here, so the destructor runs if this line
  // throws. It then finds a null connection and m_ownsConnection still false, which is why the
  // flag is set only afterwards.
  m_connection = new HTTPConnection(new CWininetProcessor(CWininetProcessor::kRequestAbandonCode));
  m_ownsConnection = true;
}

// A status of -1 means that none has been read; it equals neither 200 nor 304, so ReadResponse
// would treat it as an error.
HttpRequest::HttpRequest(HTTPConnection* connection, ProgressListener* cancelSource)
    : m_connectTime(0),
      m_sentTime(0),
      m_bodyStartTime(0),
      m_bodyEndTime(0),
      m_connection(connection),
      m_ownsConnection(false),
      m_status(-1),
      m_localFile(nullptr),
      m_cancelSource(cancelSource),
      m_noSessionCookie(false),
      m_session(CSessionID::Instance()) {}

HttpRequest::~HttpRequest() {
  for (int i = 0; i < m_responseHeaders.GetSize(); ++i) delete m_responseHeaders.GetAt(i);
  m_responseHeaders.RemoveAll();
  CloseLocalFile();
  if (m_ownsConnection) delete m_connection;
}

// The list owns its pairs and the destructor deletes them; a pair the list does not take is
// deleted at once. Names must be added before the request runs, because FinishRequest fills in the
// values.
void HttpRequest::AddResponseHeaderName(const WCHAR* name) {
  auto* pair = new CeStringPair(CeString(name), CeString());
  if (!m_responseHeaders.Add(pair)) delete pair;
}

// Empty means the name was not added, the answer lacked the header or no request has finished yet.
// If a name was added twice, the first pair answers.
CeString HttpRequest::GetResponseHeader(const WCHAR* name) const {
  for (int i = 0; i < m_responseHeaders.GetSize(); ++i) {
    const CeStringPair* pair = m_responseHeaders.GetAt(i);
    if (pair->first == name) return pair->second;
  }
  return CeString();
}

// The WinInet cookie functions need an address with a scheme, so one is put before a bare host.
// Both m_host and m_parts must already be set.
CeString HttpRequest::GetCookieAddress() const {
  if (m_host.Find(u"://") >= 0) return m_host;
  CeString address(m_parts.secure ? u"https://" : u"http://");
  address += m_host;
  return address;
}

bool HttpRequest::GetSessionCookie(WCHAR* buffer) {
  if (buffer == nullptr) return false;
  DWORD size = kSessionCookieChars;
  return InternetGetCookieW(GetCookieAddress(), nullptr, buffer, &size) != FALSE;
}

CeString HttpRequest::GetContentType(const WCHAR* fileName) {
  CeString type(u"application/octet-stream");
  if (fileName == nullptr) return type;
  // The registry key is the last extension with its dot, so "a.b.txt" is looked up as ".txt".
  const WCHAR* dot = wcsrchr(fileName, u'.');
  if (dot == nullptr) return type;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, dot, 0, 0, &key) != ERROR_SUCCESS) return type;
  WCHAR value[MAX_PATH] = {};
  // Registry text may come without a terminator. Keeping one character back leaves the final zero
  // of the cleared array in place: 518 of 520 bytes with a MAX_PATH of 260.
  DWORD bytes = sizeof(value) - sizeof(WCHAR);
  DWORD kind = 0;
  if (RegQueryValueExW(key, u"Content Type", nullptr, &kind, reinterpret_cast<LPBYTE>(value),
                       &bytes) == ERROR_SUCCESS &&
      kind == REG_SZ && value[0] != 0) {
    type = value;
  }
  RegCloseKey(key);
  return type;
}

// Splits without checking that the address is well formed. The path keeps everything from the
// first slash after the host, query included, and stays empty when there is no slash.
HttpRequest::UrlParts HttpRequest::SplitUrl(const WCHAR* url) {
  UrlParts parts;
  const std::u16string text(url != nullptr ? url : u"");
  size_t hostStart = 0;
  const size_t colon = text.find(u':');
  // Only a colon followed by a slash ends a scheme; in a host with a port, the colon is followed
  // by a digit.
  if (colon != std::u16string::npos && colon + 1 < text.size() && text[colon + 1] == u'/') {
    parts.scheme = text.substr(0, colon).c_str();
    // Skips the colon and two slashes: for https the colon is at 5 and the host starts at 8. The
    // limit matters for a text such as "http:/", where 4 + 3 = 7 exceeds the length 6 and substr
    // would throw.
    hostStart = std::min(colon + 3, text.size());
  } else {
    parts.scheme = u"http";
  }
  const size_t slash = text.find(u'/', hostStart);
  const std::u16string hostPart = text.substr(
      hostStart, slash == std::u16string::npos ? std::u16string::npos : slash - hostStart);
  const size_t portColon = hostPart.find(u':');
  parts.secure = parts.scheme == u"https";
  if (portColon != std::u16string::npos) {
    parts.host = hostPart.substr(0, portColon).c_str();
    parts.port =
        static_cast<INTERNET_PORT>(wcstoul(hostPart.substr(portColon + 1).c_str(), nullptr, 10));
  } else {
    parts.host = hostPart.c_str();
    parts.port = parts.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
  }
  if (slash != std::u16string::npos) parts.path = text.substr(slash).c_str();
  return parts;
}

void HttpRequest::Begin(const WCHAR* method, const WCHAR* url) {
  // Cleared for each exchange, so that a request failing before its answer does not report the
  // cookie of the previous one.
  m_answerSetCookie = false;
  m_method = method;
  m_url = url;
  m_parts = SplitUrl(url);
}

bool HttpRequest::IsCancelled() {
  return m_cancelSource != nullptr && m_cancelSource->IsCancelled();
}

// Does nothing outside session mode or when the caller has switched the cookie off. Obtaining the
// session ID can fail, and then no connection is opened.
int HttpRequest::SetSessionCookie() {
  if (!CAppSettings::IsSessionMode() || m_noSessionCookie) return kOk;
  CeString sessionId;
  if (m_session == nullptr || !m_session->GetSessionID(sessionId, m_cancelSource)) {
    return kSessionCookieFailed;
  }
  if (!InternetSetCookieW(GetCookieAddress(), nullptr, sessionId)) return kSessionCookieFailed;
  return kOk;
}

int HttpRequest::Connect() {
  Scoper scope("HttpRequest::Connect()");
  // Must come before SetSessionCookie, which builds the cookie's address from m_host.
  m_host = m_parts.host;
  const int cookie = SetSessionCookie();
  if (cookie != kOk) return cookie;
  try {
    m_connection->Open(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  } catch (const MVException&) {
    HttpErrorReport();
    return kInternetOpenFailed;
  }
  try {
    m_connection->Connect(m_host, m_parts.port, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                          kConnectFlags, 0);
  } catch (const MVException&) {
    HttpErrorReport();
    m_connection->Close();
    return kConnectFailed;
  }
  // The handles exist by now, so a failure here has to close them, as the failed Connect above
  // does.
  if (!m_connection->InternetAttemptConnect(0)) {
    HttpErrorReport();
    m_connection->Close();
    return kConnectFailed;
  }
  return kOk;
}

bool HttpRequest::AddHeader(const WCHAR* line) {
  return m_connection->HttpAddRequestHeaders(line, static_cast<DWORD>(wcslen(line)),
                                             HTTP_ADDREQ_FLAG_ADD) != FALSE;
}

void HttpRequest::LogRequestHeaders(const std::u16string& lines, bool newlines) {
  LogLine(newlines ? u"HTTP Request Headers\n" : u"HTTP Request Headers");
  LogLine(MaskHeaderSecrets(lines.c_str()));
  LogLine(newlines ? u"End of Request Headers\n" : u"End of Request Headers");
}

// Empties the server's error code, so that a connection failure is not shown with the code of an
// earlier answer. The text from WinInet goes only to the log, and is blank if it cannot be had.
void HttpRequest::HttpErrorReport() {
  m_serverErrorCode.Empty();
  m_errorMessage = u"Connection Error Occurred";
  DWORD error = 0;
  WCHAR response[kLastResponseChars] = {};
  DWORD length = kLastResponseChars;
  if (!InternetGetLastResponseInfoW(&error, response, &length)) response[0] = 0;
  response[kLastResponseChars - 1] = 0;
  TraceLog::LogHttpRequestError(m_status, response, m_errorMessage, m_method,
                                MaskUrlCredentials(m_url).c_str(),
                                MaskFormSecrets(m_requestData).c_str(), 1);
}

// Leaves a 200 body unread for the caller, but reads the body of every status other than 200 and
// 304 as an error text.
int HttpRequest::ReadResponse() {
  Scoper scope("HttpRequest::ReadResponse()");
  {
    WCHAR raw[kRawHeaderBytes / sizeof(WCHAR)] = {};
    DWORD length = kRawHeaderBytes;
    if (m_connection->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, raw, &length, nullptr)) {
      raw[kRawHeaderBytes / sizeof(WCHAR) - 1] = 0;
      LogLine(u"HTTP Response Headers\n");
      LogLine(MaskHeaderSecrets(raw));
      LogLine(u"End of Response Headers\n");
    }
  }
  {
    WCHAR cookie[kHeaderValueChars] = {};
    DWORD length = sizeof(cookie);
    // Only the presence of the header counts. A cookie longer than the 128-character buffer makes
    // the query fail with ERROR_INSUFFICIENT_BUFFER, which still proves that one was sent.
    m_answerSetCookie = m_connection->QueryInfo(HTTP_QUERY_SET_COOKIE, cookie, &length, nullptr) ||
                        GetLastError() == ERROR_INSUFFICIENT_BUFFER;
  }
  {
    WCHAR status[kStatusBytes / sizeof(WCHAR)] = {};
    DWORD length = kStatusBytes;
    if (m_connection->QueryInfo(HTTP_QUERY_STATUS_CODE, status, &length, nullptr)) {
      status[kStatusBytes / sizeof(WCHAR) - 1] = 0;
      m_status = wcstol(status, nullptr, 10);
    }
  }
  if (m_status == 304) return kNotModified;
  if (m_status == 200) return kOk;

  ReadErrorBody();
  // A 401 always asks for a new sign-in. A 406 does so only with the one known challenge, compared
  // in lower case because kReloginChallenge is written that way.
  bool relogin = m_status == 401;
  if (m_status == 406) {
    WCHAR challenge[kHeaderValueChars * 2] = {};
    DWORD length = sizeof(challenge);
    if (m_connection->QueryInfo(HTTP_QUERY_WWW_AUTHENTICATE, challenge, &length, nullptr)) {
      challenge[kHeaderValueChars * 2 - 1] = 0;
      CeString lowered(challenge);
      lowered.MakeLower();
      relogin = lowered == kReloginChallenge;
    }
  }
  if (!relogin) return kServerError;
  // Without the reset, a repeated request would ask the same session for its ID again; GetToFile
  // relies on this before its second attempt.
  if (m_session != nullptr) m_session->Reset();
  return kReloginNeeded;
}

void HttpRequest::ReadErrorBody() {
  Scoper scope("HttpRequest::ReadErrorBody()");
  std::string body;
  char piece[kPieceBytes];
  while (body.size() < kMaxErrorBodyBytes) {
    DWORD read = 0;
    if (!m_connection->ReadFile(piece, kPieceBytes, &read) || read == 0) break;
    // Cuts the last piece at the limit of 65536 bytes: with 65000 already held and 1024 read, 536
    // are added. A failed read or a cancel just ends the loop, and what has arrived is still
    // interpreted.
    body.append(piece, std::min<size_t>(read, kMaxErrorBodyBytes - body.size()));
    if (IsCancelled()) break;
  }
  CServerErrorAnswer answer;
  m_errorMessage = answer.Read(static_cast<DWORD>(m_status), body.c_str());
  m_serverErrorCode = answer.GetErrorCode();
  TraceLog::LogHttpRequestError(m_status, m_serverErrorCode, m_errorMessage, m_method,
                                MaskUrlCredentials(m_url).c_str(),
                                MaskFormSecrets(m_requestData).c_str(), 1);
}

void HttpRequest::FinishRequest() {
  Scoper scope("HttpRequest::FinishRequest()");
  try {
    for (int i = 0; i < m_responseHeaders.GetSize(); ++i) {
      CeStringPair* pair = m_responseHeaders.GetAt(i);
      WCHAR value[kHeaderValueChars] = {};
      // For HTTP_QUERY_CUSTOM the buffer carries the header's name in and its value out, so it is
      // filled anew for each pair. Copying at most 127 characters keeps the terminating zero.
      wcsncpy(value, pair->first, kHeaderValueChars - 1);
      DWORD length = sizeof(value);
      if (m_connection->QueryInfo(HTTP_QUERY_CUSTOM, value, &length, nullptr)) {
        value[kHeaderValueChars - 1] = 0;
        pair->second = value;
      }
    }
  } catch (const MVException&) {
    // No request handle: nothing to capture.
  }
  m_connection->Close();
}

// On failure m_localFile is null again, so later code can take a non-null pointer as an opened
// file.
bool HttpRequest::OpenLocalFile(const WCHAR* path, int mode) {
  CloseLocalFile();
  m_localFile = new CFileMgr();
  if (m_localFile->Open(CeString(path), mode, CFileMgr::kBinary) == CFileMgr::kOk) return true;
  CloseLocalFile();
  return false;
}

void HttpRequest::CloseLocalFile() {
  if (m_localFile == nullptr) return;
  if (m_localFile->IsOpen()) m_localFile->Close();
  delete m_localFile;
  m_localFile = nullptr;
}

int HttpRequest::GetToFile(const WCHAR* url, const WCHAR* localPath, bool storageCard,
                           const WCHAR* acceptHeader) {
  Scoper scope("HttpRequest::GetToFile()");
  const std::u16string headers(acceptHeader != nullptr ? acceptHeader : u"");
  int result = GetOnce(url, localPath, storageCard, headers, false, nullptr);
  // The first attempt reset the session; the repeat signs in afresh.
  if (result == kReloginNeeded)
    result = GetOnce(url, localPath, storageCard, headers, false, nullptr);
  return result;
}

// Asks for the package only if it differs from the tagged one; an unchanged package comes back as
// kNotModified. The file at localPath is removed then too, so it must not be the copy the caller
// wants to keep. A demand for a new sign-in is returned without a repeat.
int HttpRequest::GetPackage(const WCHAR* url, const WCHAR* localPath, const WCHAR* entityTag,
                            WCHAR* entityTagOut) {
  Scoper scope("HttpRequest::GetPackage()");
  std::u16string headers(kAcceptZip);
  // A package never fetched before has no tag to offer.
  if (entityTag != nullptr && entityTag[0] != 0) {
    headers += u"If-None-Match: ";
    headers += entityTag;
    headers += u"\r\n";
  }
  return GetOnce(url, localPath, false, headers, true, entityTagOut);
}

int HttpRequest::GetOnce(const WCHAR* url, const WCHAR* localPath, bool storageCard,
                         const std::u16string& headers, bool package, WCHAR* entityTagOut) {
  // A GET has no body, and the error reports would otherwise log the data of an earlier request.
  m_requestData.Empty();
  // The file is opened before any network traffic, so an unwritable path costs no request.
  if (!OpenLocalFile(localPath, CFileMgr::kModeWrite)) {
    if (!package && storageCard && !CFileMgr::IsStorageAvailable()) return kStorageCardMissing;
    return kLocalOpenFailed;
  }
  int result = kOk;
  try {
    result = GetExchange(url, headers, package, entityTagOut);
  } catch (...) {
    HttpErrorReport();
    m_connection->Close();
    result = kConnectFailed;
  }
  return CloseAndClean(localPath, result);
}

int HttpRequest::GetExchange(const WCHAR* url, const std::u16string& headers, bool package,
                             WCHAR* entityTagOut) {
  Begin(u"GET", url);
  m_connectTime = GetTickCount();
  LogLine(u"HTTP GET Request:" + MaskUrlCredentials(m_url));
  int result = Connect();
  if (result != kOk) return result;
  result = OpenRequest(u"GET", u"", kGetFlags, false);
  if (result != kOk) return result;
  result = AddHeaderLines(headers);
  if (result != kOk) return result;
  LogRequestHeaders(headers, true);
  try {
    m_connection->SendRequest(nullptr, 0, nullptr, 0);
  } catch (const MVException&) {
    HttpErrorReport();
    m_connection->Close();
    return kSendFailed;
  }
  m_sentTime = GetTickCount();

  result = ReadResponse();
  if (result == kOk) result = ReadBodyToFile();
  // Read before FinishRequest closes the request handle, and for any status. If the answer has no
  // tag, entityTagOut keeps its old content.
  if (package && entityTagOut != nullptr) {
    WCHAR tag[kEntityTagChars] = u"ETag";
    DWORD length = sizeof(tag);
    if (m_connection->QueryInfo(HTTP_QUERY_CUSTOM, tag, &length, nullptr)) {
      tag[kEntityTagChars - 1] = 0;
      wcscpy(entityTagOut, tag);
    }
  }
  // Runs for error answers as well, so the requested headers are captured whatever the result.
  FinishRequest();
  return result;
}

int HttpRequest::ReadBodyToFile() {
  m_bodyStartTime = GetTickCount();
  char piece[kPieceBytes];
  DWORD stored = 0;
  int result = kOk;
  bool readFailed = false;
  for (;;) {
    DWORD read = 0;
    // A failed read is noted apart from the end of the body, which is a successful read of zero
    // bytes.
    if (!m_connection->ReadFile(piece, kPieceBytes, &read)) {
      readFailed = true;
      break;
    }
    if (read == 0) break;
    if (m_localFile->Write(piece, read) != CFileMgr::kOk) {
      result = kLocalWriteFailed;
      break;
    }
    stored += read;
    // Polled after each stored piece, so a cancel takes effect once the read in progress has
    // returned.
    if (IsCancelled()) {
      result = kCancelled;
      break;
    }
  }
  // A body that breaks off counts as nothing received: 2048 bytes followed by a failed read give
  // kNothingReceived, and CloseAndClean then deletes the file. A write failure or a cancel keeps
  // its own result.
  if (result == kOk && (stored == 0 || readFailed)) result = kNothingReceived;
  m_bodyEndTime = GetTickCount();
  return result;
}

int HttpRequest::CloseAndClean(const WCHAR* localPath, int result) {
  // Close is called here because CloseLocalFile ignores its result. It stands before the test of
  // result, so the file is closed after a failed exchange too, while the earlier result is kept.
  if (m_localFile != nullptr && m_localFile->IsOpen() && m_localFile->Close() != CFileMgr::kOk &&
      result == kOk) {
    // The last bytes never reached the file (a full or pulled card).
    result = kLocalWriteFailed;
  }
  CloseLocalFile();
  // A failed or not-modified GET leaves no file behind.
  if (result != kOk) CFileMgr::DeleteFile(CeString(localPath));
  return result;
}

// Uses the address parts stored by Begin and adds the TLS flag for an https address. An exception
// and a plain refusal both end as kOpenRequestFailed.
int HttpRequest::OpenRequest(const WCHAR* verb, const WCHAR* referrer, DWORD flags,
                             bool logException) {
  if (m_parts.secure) flags |= INTERNET_FLAG_SECURE;
  bool opened = false;
  try {
    opened =
        m_connection->OpenRequest(verb, m_parts.path, kHttpVersion, referrer, nullptr, flags, 0);
  } catch (const MVException&) {
    if (logException) LogLine(u"Exception Opening Request");
    HttpErrorReport();
    m_connection->Close();
    return kOpenRequestFailed;
  }
  if (opened) return kOk;
  HttpErrorReport();
  return kOpenRequestFailed;
}

// Hands over one line at a time with its CR LF and stops at the first one refused. For "A\r\nB"
// the pieces run from 0 to 3 and from 3 to 4, so a last line without a line end is added too;
// empty text adds nothing and succeeds.
int HttpRequest::AddHeaderLines(const std::u16string& lines) {
  for (size_t start = 0; start < lines.size();) {
    const size_t end = lines.find(u"\r\n", start);
    const size_t next = end == std::u16string::npos ? lines.size() : end + 2;
    if (!AddHeader(lines.substr(start, next - start).c_str())) {
      HttpErrorReport();
      return kAddHeaderFailed;
    }
    start = next;
  }
  return kOk;
}
