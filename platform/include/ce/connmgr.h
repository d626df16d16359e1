// The connection manager: bringing up the device's data connection and
// reading its HTTP proxy.
//
// The answers come from the device profile's [network] section:
//   online        1 connects; 0 makes ConnMgrEstablishConnectionSync fail
//                 with fail_hresult (default E_FAIL)
//   proxy         "host:port": the proxy extension reports it; empty: the
//                 connection has no proxy extension (E_NOINTERFACE), i.e.
//                 it is direct
// The device imports these calls by ordinal from "cellcore.dll": 130, 124
// and 122 for the three below.
#pragma once

#include "ce/types.h"
#include "ce/winerror.h"

#ifndef CE_GUID_DEFINED
#define CE_GUID_DEFINED
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using REFGUID = const GUID&;
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
#endif

// CONNMGR_CONNECTIONINFO.dwParams
#define CONNMGR_PARAM_GUIDDESTNET 0x1
#define CONNMGR_PARAM_MAXCOST 0x2
#define CONNMGR_PARAM_MINRCVBW 0x4
#define CONNMGR_PARAM_MAXCONNLATENCY 0x8
// CONNMGR_CONNECTIONINFO.dwFlags
#define CONNMGR_FLAG_PROXY_HTTP 0x1
#define CONNMGR_FLAG_PROXY_WAP 0x2
#define CONNMGR_FLAG_PROXY_SOCKS4 0x4
#define CONNMGR_FLAG_PROXY_SOCKS5 0x8
// CONNMGR_CONNECTIONINFO.dwPriority
#define CONNMGR_PRIORITY_VOICE 0x20000
#define CONNMGR_PRIORITY_USERINTERACTIVE 0x08000
#define CONNMGR_PRIORITY_USERBACKGROUND 0x02000
#define CONNMGR_PRIORITY_USERIDLE 0x00800
#define CONNMGR_PRIORITY_HIPRIBKGND 0x00200
#define CONNMGR_PRIORITY_IDLEBKGND 0x00080
#define CONNMGR_PRIORITY_EXTERNALINTERACTIVE 0x00020
#define CONNMGR_PRIORITY_LOWBKGND 0x00008
#define CONNMGR_PRIORITY_CACHED 0x00002
// Connection status
#define CONNMGR_STATUS_UNKNOWN 0x00
#define CONNMGR_STATUS_CONNECTED 0x10
#define CONNMGR_STATUS_DISCONNECTED 0x20
#define CONNMGR_STATUS_CONNECTIONFAILED 0x21
#define CONNMGR_STATUS_CONNECTIONCANCELED 0x22
#define CONNMGR_STATUS_CONNECTIONDISABLED 0x23
#define CONNMGR_STATUS_NOPATHTODESTINATION 0x24
#define CONNMGR_STATUS_WAITINGCONNECTION 0x40

struct CONNMGR_CONNECTIONINFO {
  DWORD cbSize;  // 64 on the device; this layer accepts its own size as well
  DWORD dwParams;
  DWORD dwFlags;
  DWORD dwPriority;
  BOOL bExclusive;
  BOOL bDisabled;
  GUID guidDestNet;
  HWND hWnd;
  UINT uMsg;
  LPARAM lParam;
  ULONG ulMaxCost;
  ULONG ulMinRcvBw;
  ULONG ulMaxConnLatency;
};

// The proxy extension's record: 1288 bytes, as the device lays it out.
#define CMPROXY_PROXYSERVER_MAXSIZE 256
#define CMPROXY_USERNAME_MAXSIZE 32
#define CMPROXY_PASSWORD_MAXSIZE 32
#define CMPROXY_EXTRAINFO_MAXSIZE 256
#define CMPROXY_PROXYOVERRIDE_MAXSIZE 64
struct PROXY_CONFIG {
  DWORD dwType;  // CONNMGR_FLAG_PROXY_*
  BOOL dwEnable;
  WCHAR szProxyServer[CMPROXY_PROXYSERVER_MAXSIZE];
  WCHAR szUsername[CMPROXY_USERNAME_MAXSIZE];
  WCHAR szPassword[CMPROXY_PASSWORD_MAXSIZE];
  WCHAR szProxyOverride[CMPROXY_PROXYOVERRIDE_MAXSIZE];
  WCHAR szExtraInfo[CMPROXY_EXTRAINFO_MAXSIZE];
};
static_assert(sizeof(PROXY_CONFIG) == 1288);

// {436EF144-B4FB-4863-A041-8F905A62C572}
extern const GUID IID_DestNetInternet;
// {AF96B0BD-A481-482C-A094-A8448767A0C0}
extern const GUID IID_ConnPrv_IProxyExtension;

HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* connectionInfo, HANDLE* connection,
                                       DWORD timeoutMs, DWORD* status);
HRESULT ConnMgrProviderMessage(HANDLE connection, const GUID* provider, DWORD* index,
                               DWORD message1, DWORD message2, PBYTE params, ULONG paramsSize);
// cache 1 keeps the connection for other users, 0 releases it at once.
HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache);
