// The one object through which the library talks to the server: one object
// per exchange, created by the transaction that needs it and deleted after.
//
// Six request kinds: a GET into a local file, a package GET with an entity
// tag, a PUT of a local file, a form PUT, a form POST and a multipart POST of
// a local file. Each sets the session cookie before connecting, reads the
// HTTP status, turns an error answer into the server's error code and text,
// resets the session when the server demands a new sign-in, and reports
// everything as one small result number. Nothing is thrown to the caller
// except the data-connection failure of the constructor (MVException 49).
//
// Every exchange speaks HTTP/1.0 with the agent "MIREVO"; an https address
// is spoken over TLS.
#pragma once

#include <memory>
#include <string>

#include "ce/types.h"
#include "ce/wininet.h"
#include "core/CeString.h"
#include "core/CeStringPair.h"
#include "core/SimpleArray.h"

class CFileMgr;
class CSessionID;
class HTTPConnection;
class ProgressListener;

class HttpRequest {
 public:
  // Result numbers.
  static constexpr int kOk = 0;
  static constexpr int kCancelled = 1;
  static constexpr int kOpenRequestFailed = 2;
  static constexpr int kAddHeaderFailed = 3;
  static constexpr int kInternetOpenFailed = 4;
  static constexpr int kConnectFailed = 5;
  static constexpr int kSendFailed = 6;
  static constexpr int kNothingReceived = 7;
  static constexpr int kWriteBodyFailed = 8;
  static constexpr int kEndRequestFailed = 9;
  static constexpr int kLocalOpenFailed = 10;
  static constexpr int kLocalWriteFailed = 11;
  static constexpr int kStorageCardMissing = 12;
  static constexpr int kPrepareUploadFailed = 13;
  static constexpr int kSessionCookieFailed = 14;
  static constexpr int kReloginNeeded = 15;
  static constexpr int kServerError = 16;
  static constexpr int kNotModified = 17;

  // The error ids callers show through CErrorManager for each group.
  static constexpr int kConnectErrorId = 202;
  static constexpr int kFileWriteErrorId = 2;
  static constexpr int kFileReadErrorId = 3;
  static constexpr int kSessionErrorId = 203;

  static constexpr DWORD kPieceBytes = 1024;
  static constexpr DWORD kSessionCookieChars = 4096;
  static constexpr DWORD kEntityTagChars = 128;
  // The server sets the size of an error body; more than this is not read.
  static constexpr size_t kMaxErrorBodyBytes = 64 * 1024;

  static constexpr const WCHAR* kAgent = u"MIREVO";
  static constexpr const WCHAR* kHttpVersion = u"HTTP/1.0";
  static constexpr const WCHAR* kAcceptXml = u"Accept: application/xml\r\n";
  static constexpr const WCHAR* kAcceptAny = u"Accept: */*\r\n";
  static constexpr const WCHAR* kAcceptZip = u"Accept: application/zip\r\n";
  static constexpr const WCHAR* kAcceptText = u"Accept: text/plain\r\n";
  static constexpr const WCHAR* kFormContentType =
      u"Content-Type: application/x-www-form-urlencoded\r\n";
  static constexpr const WCHAR* kMultipartBoundary = u"--MULTI-PARTS-FORM-DATA-BOUNDARY";
  static constexpr const WCHAR* kReloginChallenge = u"basic realm=\"web password\"";

  // Open-request flags per kind.
  static constexpr DWORD kGetFlags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION;
  static constexpr DWORD kPutFlags = kGetFlags | INTERNET_FLAG_NO_AUTO_REDIRECT |
                                     INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP |
                                     INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
  static constexpr DWORD kPostFormFlags = kPutFlags | INTERNET_FLAG_FORMS_SUBMIT;
  static constexpr DWORD kPostFileFlags = kGetFlags;
  static constexpr DWORD kConnectFlags = kGetFlags;

  // Groups of result numbers.
  static bool IsTransportError(int result);
  static bool IsConnectError(int result);
  static bool IsFileWriteError(int result);
  static bool IsFileReadError(int result);
  static bool IsSessionError(int result);
  // The error id of the result's group; 0 for results no group shows.
  static int GetErrorIdOfResult(int result);

  // Creates its own connection over a new processor (abandon code 12030).
  // MVException 49 when the data connection does not come up. The cancel
  // source is polled from the request's threads for the request's life, so
  // it stays as given.
  explicit HttpRequest(ProgressListener* cancelSource);
  // Uses the given connection, which it does not own.
  HttpRequest(HTTPConnection* connection, ProgressListener* cancelSource);
  virtual ~HttpRequest();
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;

  void SetNoSessionCookie(bool set) { m_noSessionCookie = set; }
  CeString GetServerErrorCode() const { return m_serverErrorCode; }
  CeString GetErrorMessage() const { return m_errorMessage; }
  LONG GetStatus() const { return m_status; }
  void AddResponseHeaderName(const WCHAR* name);
  CeString GetResponseHeader(const WCHAR* name) const;
  // The cookie text the cookie store holds for the host of the last
  // connection, into a buffer of kSessionCookieChars characters.
  bool GetSessionCookie(WCHAR* buffer);
  // Whether the last answer set a cookie. The store keeps every cookie the
  // process has been given, so only this tells a new session from an old one.
  bool AnswerSetCookie() const { return m_answerSetCookie; }
  static CeString GetContentType(const WCHAR* fileName);

  int GetToFile(const WCHAR* url, const WCHAR* localPath, bool storageCard,
                const WCHAR* acceptHeader);
  // entityTagOut holds at least kEntityTagChars characters.
  int GetPackage(const WCHAR* url, const WCHAR* localPath, const WCHAR* entityTag,
                 WCHAR* entityTagOut);
  int Put(const WCHAR* localPath, const WCHAR* url, bool storageCard);
  // answerSize: in, the buffer's size in bytes; out, the bytes stored.
  int PutForm(const WCHAR* url, const WCHAR* body, char* answer, DWORD* answerSize,
              const WCHAR* headerLine);
  int PostForm(const WCHAR* url, const WCHAR* body, char* answer, DWORD* answerSize,
               const WCHAR* headerLine);
  int PostFile(const WCHAR* url, const WCHAR* localPath, const WCHAR* fieldName);

  // The parts SplitUrl takes from an address.
  struct UrlParts {
    CeString scheme;
    CeString host;
    INTERNET_PORT port = 0;
    CeString path;
    bool secure = false;
  };
  static UrlParts SplitUrl(const WCHAR* url);

 private:
  int GetOnce(const WCHAR* url, const WCHAR* localPath, bool storageCard,
              const std::u16string& headers, bool package, WCHAR* entityTagOut);
  int GetExchange(const WCHAR* url, const std::u16string& headers, bool package,
                  WCHAR* entityTagOut);
  int ReadBodyToFile();
  int CloseAndClean(const WCHAR* localPath, int result);
  // Opens the request for the current address (2 with the error report on
  // failure).
  int OpenRequest(const WCHAR* verb, const WCHAR* referrer, DWORD flags, bool logException);
  // Adds each CR LF line of lines (3 with the error report on failure).
  int AddHeaderLines(const std::u16string& lines);
  int PutOnce(const WCHAR* localPath, const WCHAR* url, bool storageCard);
  int PostFileOnce(const WCHAR* url, const WCHAR* localPath, const WCHAR* fieldName);
  int SendMultipartBody(const WCHAR* fieldName);
  int SendForm(bool post, const WCHAR* url, const WCHAR* body, char* answer, DWORD* answerSize,
               const WCHAR* headerLine);

  void Begin(const WCHAR* method, const WCHAR* url);
  int Connect();
  int SetSessionCookie();
  CeString GetCookieAddress() const;
  bool AddHeader(const WCHAR* line);
  void LogRequestHeaders(const std::u16string& lines, bool newlines);
  void HttpErrorReport();
  int ReadResponse();
  void ReadErrorBody();
  void FinishRequest();
  bool IsCancelled();
  bool OpenLocalFile(const WCHAR* path, int mode);
  void CloseLocalFile();

  DWORD m_connectTime;
  DWORD m_sentTime;
  DWORD m_bodyStartTime;
  DWORD m_bodyEndTime;
  HTTPConnection* m_connection;
  bool m_ownsConnection;
  CeString m_errorMessage;
  CeString m_serverErrorCode;
  CeString m_url;
  CeString m_method;
  CeString m_requestData;
  LONG m_status;
  CFileMgr* m_localFile;
  ProgressListener* const m_cancelSource;
  SimpleArray<CeStringPair*> m_responseHeaders;
  bool m_noSessionCookie;
  bool m_answerSetCookie = false;
  CSessionID* m_session;
  CeString m_host;
  UrlParts m_parts;
};
