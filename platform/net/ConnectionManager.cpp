/*
 * Plays the device's connection manager without opening any network path: the device profile's
 * network section decides whether a connection succeeds and which proxy it reports. Establishing
 * puts a new number into a shared, mutex-guarded set and returns it as the handle. Provider
 * messages are accepted only while that number is in the set, and releasing takes it out. The same
 * three functions can also be looked up by ordinal or by name.
 */
#include <cstring>
#include <mutex>
#include <set>

#include "ce/connmgr.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "net/CellcoreExports.h"

const GUID IID_DestNetInternet = {
    0x436EF144, 0xB4FB, 0x4863, {0xA0, 0x41, 0x8F, 0x90, 0x5A, 0x62, 0xC5, 0x72}};
const GUID IID_ConnPrv_IProxyExtension = {
    0xAF96B0BD, 0xA481, 0x482C, {0xA0, 0x94, 0xA8, 0x44, 0x87, 0x67, 0xA0, 0xC0}};

namespace {

// The size the device's 32-bit layout gives the record.
constexpr DWORD kDeviceConnectionInfoSize = 64;

struct Connections {
  std::mutex mutex;
  std::set<std::uintptr_t> open;
  // Not zero, so a handle is never null. It grows by 4 each time (0xC30004, then 0xC30008), so a
  // released number is not given out again.
  std::uintptr_t next = 0xC30004;
};

// Never deleted, so connections can still be released while static destructors run.
Connections& TheConnections() {
  static auto* connections = new Connections;
  return *connections;
}

// The lock ends with the call, so the answer holds only for that moment; another thread may
// release the connection right after.
bool IsOpen(HANDLE connection) {
  Connections& connections = TheConnections();
  std::lock_guard lock(connections.mutex);
  return connections.open.count(reinterpret_cast<std::uintptr_t>(connection)) != 0;
}

}  // namespace

HRESULT ConnMgrEstablishConnectionSync(CONNMGR_CONNECTIONINFO* connectionInfo, HANDLE* connection,
                                       DWORD timeoutMs, DWORD* status) {
  if (!connectionInfo || !connection) return E_INVALIDARG;
  // Callers may give either the size from the device's layout or the size the structure has in
  // this build, which grows with wider pointers.
  if (connectionInfo->cbSize != kDeviceConnectionInfoSize &&
      connectionInfo->cbSize != sizeof(CONNMGR_CONNECTIONINFO)) {
    return E_INVALIDARG;
  }
  // A missing setting counts as online. When offline, the connection argument is left untouched,
  // and the profile can choose the error, E_FAIL by default.
  if (ce::device::ProfileInt("network", "online", 1) == 0) {
    if (status) *status = CONNMGR_STATUS_NOPATHTODESTINATION;
    return static_cast<HRESULT>(
        ce::device::ProfileInt("network", "fail_hresult", static_cast<DWORD>(E_FAIL)));
  }
  Connections& connections = TheConnections();
  std::lock_guard lock(connections.mutex);
  const std::uintptr_t value = connections.next;
  connections.next += 4;
  connections.open.insert(value);
  *connection = reinterpret_cast<HANDLE>(value);
  if (status) *status = CONNMGR_STATUS_CONNECTED;
  return S_OK;
}

HRESULT ConnMgrProviderMessage(HANDLE connection, const GUID* provider, DWORD* index,
                               DWORD message1, DWORD message2, PBYTE params, ULONG paramsSize) {
  if (!IsOpen(connection) || !provider) return E_INVALIDARG;
  if (!(*provider == IID_ConnPrv_IProxyExtension)) return E_NOINTERFACE;
  const std::string proxy = ce::device::ProfileString("network", "proxy", "");
  if (proxy.empty()) return E_NOINTERFACE;  // a direct connection has no proxy extension
  // Checked after the proxy lookup, so without a proxy the answer is E_NOINTERFACE even when the
  // buffer is missing or too small.
  if (!params || paramsSize < sizeof(PROXY_CONFIG)) return E_INVALIDARG;
  auto* config = reinterpret_cast<PROXY_CONFIG*>(params);
  std::memset(config, 0, sizeof *config);
  config->dwType = CONNMGR_FLAG_PROXY_HTTP;
  config->dwEnable = TRUE;
  const std::u16string server = ce::crt::ToUtf16(proxy);
  // A longer name is cut so that the last unit stays zero from the memset and ends the string.
  const std::size_t units = std::min<std::size_t>(server.size(), CMPROXY_PROXYSERVER_MAXSIZE - 1);
  std::memcpy(config->szProxyServer, server.data(), units * sizeof(WCHAR));
  return S_OK;
}

HRESULT ConnMgrReleaseConnection(HANDLE connection, LONG cache) {
  Connections& connections = TheConnections();
  std::lock_guard lock(connections.mutex);
  // Looking up and removing are one step under the lock, so when two threads release the same
  // handle only one succeeds.
  if (connections.open.erase(reinterpret_cast<std::uintptr_t>(connection)) == 0) {
    return E_INVALIDARG;
  }
  return S_OK;
}

namespace ce::net {

void* CellcoreExport(unsigned ordinal) {
  switch (ordinal) {
    case 130:
      return reinterpret_cast<void*>(&ConnMgrEstablishConnectionSync);
    case 124:
      return reinterpret_cast<void*>(&ConnMgrProviderMessage);
    case 122:
      return reinterpret_cast<void*>(&ConnMgrReleaseConnection);
    default:
      return nullptr;
  }
}

// Names must match exactly, including case. Each leads to its ordinal, so the functions' addresses
// are listed in one place only.
void* CellcoreExport(const char* name) {
  if (!name) return nullptr;
  if (std::strcmp(name, "ConnMgrEstablishConnectionSync") == 0) return CellcoreExport(130u);
  if (std::strcmp(name, "ConnMgrProviderMessage") == 0) return CellcoreExport(124u);
  if (std::strcmp(name, "ConnMgrReleaseConnection") == 0) return CellcoreExport(122u);
  return nullptr;
}

}  // namespace ce::net
