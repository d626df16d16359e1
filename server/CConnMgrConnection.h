// The device's data connection to the Internet, brought up through the
// connection manager, with the HTTP proxy the connection manager reports.
#pragma once

#include "ce/connmgr.h"
#include "ce/wininet.h"
#include "core/CeString.h"

class CConnMgrConnection {
 public:
  static constexpr DWORD kEstablishTimeoutMs = 25000;

  // Establishes the connection; MVException 49 (with the connection
  // manager's result) when it does not come up.
  CConnMgrConnection();
  virtual ~CConnMgrConnection();
  CConnMgrConnection(const CConnMgrConnection&) = delete;
  CConnMgrConnection& operator=(const CConnMgrConnection&) = delete;

  virtual void Establish();
  // Releases the connection, keeping it cached for other users.
  virtual void Release();
  virtual HANDLE GetConnection() const { return m_connection; }
  virtual DWORD GetAccessType() const { return m_accessType; }
  virtual CeString GetProxyServer() const { return m_proxyServer; }

 private:
  HANDLE m_connection;
  DWORD m_accessType;
  CeString m_proxyServer;
};
