// The three WinInet handles of one HTTP exchange (internet, connection,
// request) over the data connection. Failures of the steps that must work
// raise MVException; every blocking call runs through the connection's
// processor, so that a call hanging on a lost link is given up.
#pragma once

#include <memory>

#include "ce/wininet.h"
#include "server/CConnMgrConnection.h"
#include "server/CWininetProcessor.h"

class HTTPConnection {
 public:
  static constexpr DWORD kConnectTimeoutMs = 60000;
  // Longest silence of a server while it answers: one that takes the
  // request and then sends nothing fails the call instead of holding it.
  static constexpr DWORD kReceiveTimeoutMs = 60000;

  // Owns the processor. Brings up the data connection: MVException 49 when
  // it does not come up (the processor is deleted then too).
  explicit HTTPConnection(CWininetProcessor* processor);
  virtual ~HTTPConnection();
  HTTPConnection(const HTTPConnection&) = delete;
  HTTPConnection& operator=(const HTTPConnection&) = delete;

  // MVException 45 without an internet handle.
  virtual BOOL SetOption(DWORD option, LPVOID buffer, DWORD length);
  // MVException 43 with the result when it is not ERROR_SUCCESS.
  virtual void AttemptConnect();
  // MVException 43 with the last error when no handle comes back.
  virtual void Open(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                    DWORD flags);
  // MVException 45 before Open; 43 with the last error when it fails.
  virtual void Connect(LPCWSTR server, INTERNET_PORT port, LPCWSTR user, LPCWSTR password,
                       DWORD service, DWORD flags, DWORD_PTR context);
  // MVException 45 before Connect; false (not raised) when WinInet refuses.
  virtual bool OpenRequest(LPCWSTR verb, LPCWSTR object, LPCWSTR version, LPCWSTR referrer,
                           LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context);
  // MVException 45 without a request handle; 43 with the last error on failure.
  virtual BOOL SendRequest(LPCWSTR headers, DWORD headersLength, LPVOID optional,
                           DWORD optionalLength);
  // MVException 45 without a request handle; failures are returned.
  virtual BOOL QueryInfo(DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
  virtual BOOL ReadFile(LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead);
  virtual BOOL WriteFile(LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten);
  // These run directly on the calling thread.
  virtual bool InternetAttemptConnect(DWORD reserved);
  virtual BOOL HttpAddRequestHeaders(LPCWSTR headers, DWORD length, DWORD modifiers);
  virtual BOOL HttpSendRequestEx(LPINTERNET_BUFFERSW buffersIn, LPINTERNET_BUFFERSW buffersOut,
                                 DWORD flags, DWORD_PTR context);
  virtual BOOL EndRequest();

  // Closes the open handles on the calling thread and forgets them.
  void Close();

  HINTERNET GetInternetHandle() const { return m_internet; }
  HINTERNET GetConnectionHandle() const { return m_connection; }
  HINTERNET GetRequestHandle() const { return m_request; }
  CWininetProcessor* GetProcessor() const { return m_processor.get(); }
  const CConnMgrConnection& GetLink() const { return m_link; }

 private:
  // Closes one handle through the processor; when the processor has lost its
  // worker, directly, so that no handle of a given-up exchange is left open.
  void CloseThroughProcessor(HINTERNET& handle);

  HINTERNET m_internet;
  HINTERNET m_connection;
  HINTERNET m_request;
  // Held before the link is made, so that a data connection that does not
  // come up deletes the processor with it.
  std::unique_ptr<CWininetProcessor> m_processor;
  CConnMgrConnection m_link;
};
