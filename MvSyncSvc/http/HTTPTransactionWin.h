// The service's HTTP exchanges over WinInet, through the connection object
// that runs each call on its worker and gives up a call on a lost link.
//
// One transaction serves any number of requests one after the other; each
// Start opens a new session, connection and request, after closing those of
// the request before. Bodies go to the response's file piece by piece. A
// status of 400 or more is no error here: the supervisors judge it.
#pragma once

#include <memory>

#include "MvSyncSvc/http/HTTPTransaction.h"
#include "ce/types.h"
#include "ce/wininet.h"

class HTTPConnection;
class HTTPHeaders;

class HTTPTransactionWin : public HTTPTransaction {
 public:
  static constexpr DWORD kReadBufferBytes = 32786;
  static constexpr DWORD kHeaderBufferBytes = 2048;
  static constexpr DWORD kStatusCodeLevel = 0x20000013;  // status code, as a number
  static constexpr DWORD kRawHeadersLevel = 22;          // raw headers, CR LF separated
  // Always from the server, never from a cache.
  static constexpr DWORD kRequestFlags = 0x80000000;
  // Longest silence of a server while it answers.
  static constexpr DWORD kReceiveTimeoutMs = 60000;

  // Owns the connection.
  explicit HTTPTransactionWin(HTTPConnection* connection);
  ~HTTPTransactionWin() override;
  HTTPTransactionWin(const HTTPTransactionWin&) = delete;
  HTTPTransactionWin& operator=(const HTTPTransactionWin&) = delete;

  void Start(HTTPRequest& request, const CancelFlag* cancel) override;
  void FillResponse(HTTPResponse& response, const CancelFlag* cancel) override;
  LONG GetStatus() const override { return m_status; }
  virtual HTTPConnection& GetConnection() { return *m_connection; }
  // Null when the header query gave nothing.
  virtual std::unique_ptr<HTTPHeaders> ReadHeaders();
  virtual LONG ReadCode();
  virtual void ReadBody(HTTPResponse& response, const CancelFlag* cancel);
  // Queries level into buffer (malloc'd, grown to the size the query asks
  // for; the caller frees it). MVException 51 without the references, 44
  // when the query fails, 50 when the buffer cannot be had.
  virtual void FillBufferFromQuery(DWORD level, void** buffer, DWORD* size);

  // The port a request goes to: its port text read as a decimal number, or
  // the scheme's default when the text is empty or does not start with a
  // digit.
  static INTERNET_PORT PortOf(const HTTPRequest& request);

 private:
  LONG m_status = 0;
  std::unique_ptr<HTTPConnection> m_connection;
};
