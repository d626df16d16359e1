// The connection over the three WinInet handles and the data connection it
// brings up first.
#include <gtest/gtest.h>

#include <memory>

#include "ServerTestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "device/DeviceProfile.h"
#include "server/CWininetProcessor.h"
#include "server/HTTPConnection.h"

namespace servertest {
namespace {

class HttpConnectionTest : public SampleServerTest {
 protected:
  void TearDown() override {
    ce::device::SetProfileString("network", "online", "1");
    ce::device::SetProfileString("network", "proxy", "");
    SampleServerTest::TearDown();
  }

  static std::unique_ptr<HTTPConnection> Make() {
    return std::make_unique<HTTPConnection>(
        new CWininetProcessor(CWininetProcessor::kRequestAbandonCode));
  }

  void OpenAndConnect(HTTPConnection& connection, DWORD service = INTERNET_SERVICE_HTTP) {
    connection.Open(u"MIREVO", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    connection.Connect(Host().c_str(), Server().Port(), nullptr, nullptr, service, 0, 0);
  }
};

DWORD CodeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const MVException& e) {
    return e.GetCode();
  }
  return 0;
}

TEST_F(HttpConnectionTest, DataConnectionDirectOrThroughTheReportedProxy) {
  EXPECT_EQ(Make()->GetLink().GetAccessType(), static_cast<DWORD>(INTERNET_OPEN_TYPE_DIRECT));
  ce::device::SetProfileString("network", "proxy", "proxy.example:8080");
  auto connection = Make();
  EXPECT_EQ(connection->GetLink().GetAccessType(), static_cast<DWORD>(INTERNET_OPEN_TYPE_PROXY));
  EXPECT_EQ(connection->GetLink().GetProxyServer(), u"proxy.example:8080");
}

TEST_F(HttpConnectionTest, NoDataConnectionRaises49WithTheConnectionManagersResult) {
  ce::device::SetProfileString("network", "online", "0");
  try {
    Make();
    FAIL() << "no exception";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_CONNECTION_MANAGER);
    EXPECT_EQ(static_cast<DWORD>(e.GetSysError()), 0x80004005u);
  }
}

TEST_F(HttpConnectionTest, StepsOnHandlesNotYetOpenRaise45) {
  auto connection = Make();
  const auto before = CWininetProcessor::GetTimingData();
  EXPECT_EQ(CodeOf([&] { connection->Connect(u"x", 80, nullptr, nullptr, 3, 0, 0); }),
            MVERR_HTTP_NOT_OPEN);
  EXPECT_EQ(CodeOf([&] { connection->OpenRequest(u"GET", u"/", nullptr, nullptr, nullptr, 0, 0); }),
            MVERR_HTTP_NOT_OPEN);
  EXPECT_EQ(CodeOf([&] { connection->SendRequest(nullptr, 0, nullptr, 0); }), MVERR_HTTP_NOT_OPEN);
  DWORD read = 0;
  char byte;
  EXPECT_EQ(CodeOf([&] { connection->ReadFile(&byte, 1, &read); }), MVERR_HTTP_NOT_OPEN);
  // The processor was never asked.
  const auto after = CWininetProcessor::GetTimingData();
  EXPECT_EQ(after.doneAtOnce + after.polled, before.doneAtOnce + before.polled);
}

TEST_F(HttpConnectionTest, ARefusedRequestLeavesNoHandleToSendOn) {
  auto connection = Make();
  OpenAndConnect(*connection, INTERNET_SERVICE_FTP);
  EXPECT_FALSE(
      connection->OpenRequest(u"GET", u"/widgets.xml", u"HTTP/1.0", nullptr, nullptr, 0, 0));
  EXPECT_EQ(connection->GetRequestHandle(), nullptr);
  EXPECT_EQ(CodeOf([&] { connection->SendRequest(nullptr, 0, nullptr, 0); }), MVERR_HTTP_NOT_OPEN);
}

TEST_F(HttpConnectionTest, AFailedSendRaises43WithTheLastError) {
  auto connection = Make();
  Server().Faults().Add("GET /widgets.xml close");
  OpenAndConnect(*connection);
  ASSERT_TRUE(connection->OpenRequest(u"GET", u"/widgets.xml", u"HTTP/1.0", u"", nullptr, 0, 0));
  try {
    connection->SendRequest(nullptr, 0, nullptr, 0);
    FAIL() << "no exception";
  } catch (const MVException& e) {
    EXPECT_EQ(e.GetCode(), MVERR_HTTP_STEP);
    EXPECT_NE(e.GetSysError(), 0);
  }
}

TEST_F(HttpConnectionTest, CloseForgetsTheHandlesAndMayBeRepeated) {
  auto connection = Make();
  OpenAndConnect(*connection);
  ASSERT_TRUE(connection->OpenRequest(u"GET", u"/widgets.xml", u"HTTP/1.0", u"", nullptr, 0, 0));
  ASSERT_TRUE(connection->SendRequest(nullptr, 0, nullptr, 0));
  HINTERNET internet = connection->GetInternetHandle();
  connection->Close();
  connection->Close();
  EXPECT_EQ(connection->GetInternetHandle(), nullptr);
  EXPECT_EQ(connection->GetRequestHandle(), nullptr);
  EXPECT_FALSE(InternetCloseHandle(internet));
}

TEST_F(HttpConnectionTest, DestroyingAfterTheWorkerIsGoneStillClosesTheHandles) {
  auto connection = Make();
  OpenAndConnect(*connection);
  ASSERT_TRUE(connection->OpenRequest(u"GET", u"/widgets.xml", u"HTTP/1.0", u"", nullptr, 0, 0));
  HINTERNET internet = connection->GetInternetHandle();
  HINTERNET request = connection->GetRequestHandle();
  connection->GetProcessor()->CloseThread();
  connection.reset();
  EXPECT_FALSE(InternetCloseHandle(request));
  EXPECT_FALSE(InternetCloseHandle(internet));
}

}  // namespace
}  // namespace servertest
