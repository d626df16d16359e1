// The connection manager and reachability, as the device profile says.
#include <gtest/gtest.h>

#include <cstring>

#include "NetTestSupport.h"
#include "ce/connmgr.h"
#include "crt/Utf16.h"
#include "net/CellcoreExports.h"

namespace nettest {
namespace {

// Asks for the Internet destination. Only the declared size varies: 64 and the real sizeof are
// accepted in the tests below, while 12 is refused.
CONNMGR_CONNECTIONINFO InternetInfo(DWORD size = 64) {
  CONNMGR_CONNECTIONINFO info{};
  info.cbSize = size;
  info.dwParams = CONNMGR_PARAM_GUIDDESTNET;
  info.dwFlags = CONNMGR_FLAG_PROXY_HTTP;
  info.dwPriority = CONNMGR_PRIORITY_USERINTERACTIVE;
  info.guidDestNet = IID_DestNetInternet;
  return info;
}

// One device profile and the results expected under it. The test stops after a failed establish,
// so proxyMessage is not compared in the offline rows.
struct ProfileCase {
  const char* name;
  const char* online;
  const char* failHresult;  // null: not set
  const char* proxy;
  HRESULT establish;
  HRESULT proxyMessage;
};

class ConnMgrTest : public ::testing::TestWithParam<ProfileCase> {
 protected:
  TempDevice device_;
};

TEST_P(ConnMgrTest, AnswersFromTheDeviceProfile) {
  const ProfileCase& c = GetParam();
  device_.SetProfile("network", "online", c.online);
  device_.SetProfile("network", "proxy", c.proxy);
  // Left out of the profile when null, which lets OfflineDefault check the result a device gives
  // without that key.
  if (c.failHresult) device_.SetProfile("network", "fail_hresult", c.failHresult);

  CONNMGR_CONNECTIONINFO info = InternetInfo();
  HANDLE connection = nullptr;
  DWORD status = 0;
  ASSERT_EQ(ConnMgrEstablishConnectionSync(&info, &connection, 25000, &status), c.establish);
  if (FAILED(c.establish)) {
    EXPECT_EQ(connection, nullptr);
    return;
  }
  EXPECT_EQ(status, static_cast<DWORD>(CONNMGR_STATUS_CONNECTED));
  PROXY_CONFIG proxy;
  // Cleared first, so leftover stack bytes cannot pass for an answer.
  std::memset(&proxy, 0, sizeof proxy);
  EXPECT_EQ(ConnMgrProviderMessage(connection, &IID_ConnPrv_IProxyExtension, nullptr, 0, 0,
                                   reinterpret_cast<PBYTE>(&proxy), sizeof proxy),
            c.proxyMessage);
  // A direct connection succeeds and yet answers E_NOINTERFACE here, so the record is examined
  // only when a proxy was configured.
  if (c.proxyMessage == S_OK) {
    EXPECT_EQ(proxy.dwType, static_cast<DWORD>(CONNMGR_FLAG_PROXY_HTTP));
    EXPECT_EQ(std::u16string(proxy.szProxyServer), u"proxy.example.invalid:8080");
  }
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), S_OK);
  // The same handle again: the refusal shows that the first release really gave it up.
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 1), E_INVALIDARG);
}

// The offline rows differ in one key: without fail_hresult the result is E_FAIL, with it the very
// number given. The casts are needed because 0x80072EFD does not fit a signed 32-bit value
// unchanged. The lambda builds test names, which gtest wants unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Profiles, ConnMgrTest,
    ::testing::Values(ProfileCase{"OnlineDirect", "1", nullptr, "", S_OK, E_NOINTERFACE},
                      ProfileCase{"OnlineWithProxy", "1", nullptr, "proxy.example.invalid:8080",
                                  S_OK, S_OK},
                      ProfileCase{"OfflineDefault", "0", nullptr, "", E_FAIL, S_OK},
                      ProfileCase{"OfflineConfigured", "0", "0x80072EFD", "",
                                  static_cast<HRESULT>(0x80072EFD), S_OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnMgr, RecordsOfTheWrongSizeAndUnknownHandlesAreRefused) {
  TempDevice device;
  CONNMGR_CONNECTIONINFO info = InternetInfo(12);
  HANDLE connection = nullptr;
  // The status pointer may be null, both in this refused call and in the successful one below.
  EXPECT_EQ(ConnMgrEstablishConnectionSync(&info, &connection, 25000, nullptr), E_INVALIDARG);
  info = InternetInfo(sizeof(CONNMGR_CONNECTIONINFO));
  ASSERT_EQ(ConnMgrEstablishConnectionSync(&info, &connection, 25000, nullptr), S_OK);
  // No establish call returned 0x99, so it stands for a handle the manager does not know.
  EXPECT_EQ(ConnMgrProviderMessage(reinterpret_cast<HANDLE>(0x99), &IID_ConnPrv_IProxyExtension,
                                   nullptr, 0, 0, nullptr, 0),
            E_INVALIDARG);
  EXPECT_EQ(ConnMgrReleaseConnection(connection, 0), S_OK);
}

// Compares addresses, so a lookup that returned a different function would fail even if its
// signature matched. An ordinal with no export, such as 1, gives null.
TEST(ConnMgr, ExportsResolveByOrdinalAndName) {
  EXPECT_EQ(ce::net::CellcoreExport(130u),
            reinterpret_cast<void*>(&ConnMgrEstablishConnectionSync));
  EXPECT_EQ(ce::net::CellcoreExport(124u), reinterpret_cast<void*>(&ConnMgrProviderMessage));
  EXPECT_EQ(ce::net::CellcoreExport(122u), reinterpret_cast<void*>(&ConnMgrReleaseConnection));
  EXPECT_EQ(ce::net::CellcoreExport(1u), nullptr);
  EXPECT_EQ(ce::net::CellcoreExport("ConnMgrProviderMessage"),
            reinterpret_cast<void*>(&ConnMgrProviderMessage));
}

// Adds nothing to ServerTest; it only gives these tests a suite name of their own with the sample
// server running.
class ReachabilityTest : public ServerTest {};

TEST_F(ReachabilityTest, CheckConnectsToTheAddressesPort) {
  // The port is the one the sample server listens on, so the forced check has something to connect
  // to.
  const std::u16string url = u"http://127.0.0.1:" + ce::crt::ToUtf16(std::to_string(Port()));
  EXPECT_TRUE(InternetCheckConnectionW(url.c_str(), FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_TRUE(InternetCheckConnectionW(nullptr, FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_EQ(InternetAttemptConnect(0), static_cast<DWORD>(ERROR_SUCCESS));
  // Unlike the null address above, which passes, text that is no URL is refused. The error code is
  // read straight afterwards, before another call can replace it.
  EXPECT_FALSE(InternetCheckConnectionW(u"not an address", FLAG_ICC_FORCE_CONNECTION, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INVALID_URL));
}

}  // namespace
}  // namespace nettest
