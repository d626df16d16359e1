/*
 * Holds one connection manager handle for the life of the object and records how HTTP requests
 * should go out over it. The constructor calls Establish, which first brings the connection up and
 * then asks it for its proxy; the destructor calls Release.
 */
#include "server/CConnMgrConnection.h"

#include <cstring>

#include "core/MVException.h"
#include "core/Scoper.h"

CConnMgrConnection::CConnMgrConnection()
    : m_connection(nullptr), m_accessType(INTERNET_OPEN_TYPE_DIRECT) {
  Establish();
}

CConnMgrConnection::~CConnMgrConnection() { Release(); }

// The handle is overwritten here, so a repeated call needs Release first.
void CConnMgrConnection::Establish() {
  Scoper scope("CConnMgrConnection::Establish()");
  CONNMGR_CONNECTIONINFO info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  info.dwFlags = CONNMGR_FLAG_PROXY_HTTP;
  info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
  info.bExclusive = FALSE;
  info.bDisabled = FALSE;
  info.guidDestNet = IID_DestNetInternet;

  DWORD status = 0;
  HRESULT result =
      ConnMgrEstablishConnectionSync(&info, &m_connection, kEstablishTimeoutMs, &status);
  if (result != S_OK) throw MVException(MVERR_CONNECTION_MANAGER, result);

  PROXY_CONFIG proxy;
  std::memset(&proxy, 0, sizeof proxy);
  result = ConnMgrProviderMessage(m_connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                  reinterpret_cast<PBYTE>(&proxy), sizeof proxy);
  if (result == S_OK) {
    m_accessType = INTERNET_OPEN_TYPE_PROXY;
    // Forces a terminator into the last element, so the copy below cannot run past the array.
    proxy.szProxyServer[CMPROXY_PROXYSERVER_MAXSIZE - 1] = 0;
    m_proxyServer = proxy.szProxyServer;
  } else if (result == E_NOINTERFACE) {
    // No proxy extension: a direct connection.
    m_accessType = INTERNET_OPEN_TYPE_DIRECT;
    m_proxyServer.Empty();
  } else {
    // A throw out of the constructor means the destructor never runs, so the handle is released
    // here, with 0 so that it is not kept cached.
    ConnMgrReleaseConnection(m_connection, 0);
    m_connection = nullptr;
    throw MVException(MVERR_CONNECTION_MANAGER, result);
  }
}

void CConnMgrConnection::Release() {
  if (m_connection == nullptr) return;
  ConnMgrReleaseConnection(m_connection, 1);
  m_connection = nullptr;
}
