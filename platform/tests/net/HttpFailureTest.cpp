// How exchanges fail: broken and silent servers, time-outs, aborts from
// another thread, refused certificates, bad handles and an offline device.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "NetTestSupport.h"
#include "TlsTestServer.h"
#include "ce/thread.h"

namespace nettest {
namespace {

class HttpFailureTest : public ServerTest {
 protected:
  // The base SetUp has to run first, because Server() dereferences a pointer that is filled only
  // there. Sessions are switched off so that the faults each test adds decide how its exchange
  // ends.
  void SetUp() override {
    ServerTest::SetUp();
    Server().SetSessionPolicy(devserver::SessionPolicy::kNone);
  }

  // Sends a GET; returns 0 or the last error of the failed send.
  DWORD SendGet(HINTERNET request) {
    if (HttpSendRequestW(request, nullptr, 0, nullptr, 0)) return 0;
    return GetLastError();
  }
};

TEST_F(HttpFailureTest, ConnectionDroppedMidBodyFailsTheReadAfterTheBytesReceived) {
  ASSERT_TRUE(Server().Faults().Add("GET /widgets/101.zip drop:1000"));
  auto x = Open(u"GET", u"/widgets/101.zip", 0);
  ASSERT_EQ(SendGet(x->request), 0u);
  std::string received;
  char buffer[300];
  DWORD read = 0;
  // The loop ends on a failed read as well as on a successful read of 0 bytes, so the error check
  // after it tells a broken body from a complete one. With a 300-byte buffer, the 1000 bytes need
  // at least four successful reads, and these must be delivered before the failure shows.
  while (InternetReadFile(x->request, buffer, sizeof buffer, &read) && read > 0) {
    received.append(buffer, read);
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED));
  EXPECT_EQ(received.size(), 1000u);
  // The failure stays with the handle.
  EXPECT_FALSE(InternetReadFile(x->request, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_CONNECTION_ABORTED));
}

TEST_F(HttpFailureTest, ServerThatClosesWithoutAnsweringIsAnInvalidResponse) {
  // Here the connection ends before any status line, unlike a drop in the middle of a body, so the
  // send itself fails and there is nothing to read.
  ASSERT_TRUE(Server().Faults().Add("/widgets.xml close"));
  auto x = Open(u"GET", u"/widgets.xml", 0);
  EXPECT_EQ(SendGet(x->request), static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
}

TEST_F(HttpFailureTest, NobodyListeningCannotConnect) {
  // Stopping keeps the server object alive, so Open can still ask it for its port. Opening the
  // three handles needs no connection, which is why the refusal is expected only from the send.
  Server().Stop();
  auto x = Open(u"GET", u"/widgets.xml", 0);
  EXPECT_EQ(SendGet(x->request), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
  EXPECT_FALSE(InternetCheckConnectionW(u"http://127.0.0.1:1/", FLAG_ICC_FORCE_CONNECTION, 0));
}

TEST_F(HttpFailureTest, ReceiveTimeoutEndsAWaitForAnAnswer) {
  ASSERT_TRUE(Server().Faults().Add("/widgets.xml hang"));
  auto x = Open(u"GET", u"/widgets.xml", 0);
  // The time-out is in milliseconds and is set on the request handle before the send, since the
  // send is the call that waits for the answer.
  DWORD timeout = 200;
  ASSERT_TRUE(
      InternetSetOptionW(x->request, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof timeout));
  EXPECT_EQ(SendGet(x->request), static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
}

// This test uses a bare socket instead of the fixture's server, because it needs a peer that
// completes the TCP handshake but never reads. The kernel does that for connections waiting in the
// backlog, so connecting works and only the writes get stuck.
TEST_F(HttpFailureTest, SendTimeoutEndsAWriteThePeerNeverTakes) {
  // A listener that never accepts: its small backlog buffer fills up.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  // The receive buffer is set before listen so that connections queued on this socket inherit the
  // small size.
  setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  socklen_t size = sizeof address;
  // The address was bound with port 0, so the kernel picked a free port. Reading the address back
  // is the only way to learn which one to connect to.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);

  InternetHandle internet(InternetOpenW(u"MIREVO", 0, nullptr, nullptr, 0));
  DWORD timeout = 200;
  // The option is set on the session handle before the connection and request are opened from it,
  // so the test also relies on the value being passed down to them.
  ASSERT_TRUE(InternetSetOptionW(internet, INTERNET_OPTION_SEND_TIMEOUT, &timeout, sizeof timeout));
  InternetHandle connection(InternetConnectW(internet, u"127.0.0.1", ntohs(address.sin_port),
                                             nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
  InternetHandle request(
      HttpOpenRequestW(connection, u"PUT", u"/big", nullptr, nullptr, nullptr, 0, 0));
  const std::string piece(64 * 1024, 'x');
  const DWORD pieces = 1024;  // far more than any socket buffer holds
  INTERNET_BUFFERSW buffers{};
  buffers.dwStructSize = sizeof buffers;
  // The total announces the whole body up front: 1024 pieces of 65536 bytes are 67108864 bytes.
  // The body itself then goes out piece by piece through InternetWriteFile.
  buffers.dwBufferTotal = pieces * static_cast<DWORD>(piece.size());
  ASSERT_TRUE(HttpSendRequestExW(request, &buffers, nullptr, 0, 0));
  DWORD error = 0;
  // Early writes may succeed while the socket buffers still have room. The loop stops at the first
  // failure, and if no write failed, error would stay 0 and the check below would catch it.
  for (DWORD i = 0; i < pieces && !error; ++i) {
    DWORD written = 0;
    if (!InternetWriteFile(request, piece.data(), static_cast<DWORD>(piece.size()), &written)) {
      error = GetLastError();
    }
  }
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_INTERNET_TIMEOUT));
  close(listener);
}

// Closing the request's handle, or a parent's, from another thread makes
// the call blocked on the request return, whether it waits for an answer
// or for the rest of a body.
TEST_F(HttpFailureTest, ClosingAHandleFromAnotherThreadAbortsTheCallBlockedOnIt) {
  enum class Closed { kRequest, kConnection, kInternet };
  const struct {
    const char* name;
    const char* fault;
    bool reading;
    Closed closed;
  } cases[] = {
      {"request while sending", "/widgets.xml hang", false, Closed::kRequest},
      {"connection while sending", "/widgets.xml hang", false, Closed::kConnection},
      {"request while reading", "/widgets/101.zip stall:100", true, Closed::kRequest},
      {"session while reading", "/widgets/101.zip stall:100", true, Closed::kInternet},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one server. A rule left from the case before could answer this one, and an
    // old recorded request would end the wait below before the new request has arrived.
    Server().Faults().Clear();
    Server().State().ClearRequests();
    ASSERT_TRUE(Server().Faults().Add(c.fault));
    const std::u16string object = c.reading ? u"/widgets/101.zip" : u"/widgets.xml";
    auto x = Open(u"GET", object, 0);
    // For the reading cases the answer's headers are fetched here, on the test's own thread, so
    // that the call blocked on the other thread is InternetReadFile and not the send.
    if (c.reading) {
      ASSERT_EQ(SendGet(x->request), 0u);
    }
    std::atomic<bool> started{false};
    // The raw handle is copied and captured by value because Release() below sets x->request to
    // null while the other thread is still using the handle.
    HINTERNET request = x->request;
    auto call = std::async(std::launch::async, [&, request] {
      started = true;
      if (!c.reading)
        return HttpSendRequestW(request, nullptr, 0, nullptr, 0) ? 0u : GetLastError();
      std::vector<char> buffer(100000);
      DWORD read = 0;
      // The first 100 bytes come; the rest never does.
      while (InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read) &&
             read > 0) {
      }
      return GetLastError();
    });
    // Both conditions are needed. When sending, the recorded request shows that the server has it
    // and is holding back the answer. When reading, the request was already recorded by SendGet,
    // so only the flag shows that the thread is running.
    while (!started || Server().State().Requests().empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The flag is set just before the blocking call, so this pause gives the thread time to get
    // into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Release() gives up ownership, so the destructor of x does not close the same handle again.
    // When a parent is closed, its children go with it although x still holds their values;
    // closing those again just fails, and the destructor ignores the result.
    switch (c.closed) {
      case Closed::kRequest:
        EXPECT_TRUE(InternetCloseHandle(x->request.Release()));
        break;
      case Closed::kConnection:
        EXPECT_TRUE(InternetCloseHandle(x->connection.Release()));
        break;
      case Closed::kInternet:
        EXPECT_TRUE(InternetCloseHandle(x->internet.Release()));
        break;
    }
    ASSERT_EQ(call.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(call.get(), static_cast<DWORD>(ERROR_INTERNET_OPERATION_CANCELLED));
  }
}

// State shared between the test and the thread running ReadTwice. It lives in the test's frame, so
// the thread must have ended before the test returns. Only the flag is atomic, because the two
// errors are read after the wait on the thread handle. An error left at 0 means that the read
// succeeded.
struct ReaderThread {
  HINTERNET request = nullptr;
  std::vector<char> buffer = std::vector<char>(4096, '\0');
  std::atomic<bool> started{false};
  DWORD firstError = 0;
  DWORD secondError = 0;
};

// The first read is the one blocked when the thread is terminated; the second checks that a call
// started after that fails too. Both errors can only be recorded if the function keeps running
// after its blocked read returns.
DWORD WINAPI ReadTwice(LPVOID parameter) {
  auto* reader = static_cast<ReaderThread*>(parameter);
  reader->started = true;
  DWORD read = 0;
  if (!InternetReadFile(reader->request, reader->buffer.data(), 4096, &read)) {
    reader->firstError = GetLastError();
  }
  if (!InternetReadFile(reader->request, reader->buffer.data(), 4096, &read)) {
    reader->secondError = GetLastError();
  }
  return 0;
}

TEST_F(HttpFailureTest, TerminatedThreadLeavesItsReadAndFailsEveryLaterCall) {
  ASSERT_TRUE(Server().Faults().Add("/widgets/101.zip stall:100"));
  auto x = Open(u"GET", u"/widgets/101.zip", 0);
  ASSERT_EQ(SendGet(x->request), 0u);

  ReaderThread reader;
  reader.request = x->request;
  HANDLE thread = CreateThread(nullptr, 0, ReadTwice, &reader, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  while (!reader.started) std::this_thread::yield();
  // The read has its 100 bytes and waits for the rest, which never comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(TerminateThread(thread, 7));
  // The wait comes before the errors and exit code are looked at, so the thread can no longer be
  // writing them. The code must be the 7 given to TerminateThread, not the 0 that ReadTwice
  // returns.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);
  EXPECT_EQ(reader.firstError, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(reader.secondError, static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

// The handle is of the right type but nothing was sent on it, so both ending the request and
// reading from it must report a wrong state rather than an invalid handle.
TEST_F(HttpFailureTest, EndingARequestThatWasNeverStartedFails) {
  auto x = Open(u"POST", u"/viewlogs/users/1000/save_log", 0);
  EXPECT_FALSE(HttpEndRequestW(x->request, nullptr, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
  DWORD read = 0;
  char buffer[16];
  EXPECT_FALSE(InternetReadFile(x->request, buffer, sizeof buffer, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_STATE));
}

TEST_F(HttpFailureTest, AnOfflineDeviceConnectsNowhere) {
  // The server is still running here, so the refusal has to come from the device's setting and not
  // from a missing listener.
  device_->SetProfile("network", "online", "0");
  auto x = Open(u"GET", u"/widgets.xml", 0);
  EXPECT_EQ(SendGet(x->request), static_cast<DWORD>(ERROR_INTERNET_CANNOT_CONNECT));
  // InternetAttemptConnect returns an error code directly, unlike the calls around it, which
  // return a BOOL and leave the reason in the last error.
  EXPECT_NE(InternetAttemptConnect(0), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_FALSE(InternetCheckConnectionW(nullptr, FLAG_ICC_FORCE_CONNECTION, 0));
}

TEST_F(HttpFailureTest, HandlesAreCheckedAndClosedWithTheirChildren) {
  auto x = Open(u"GET", u"/widgets.xml", 0);
  DWORD read = 0;
  char buffer[16];
  // Two different errors are told apart: a value that was never handed out as a handle is invalid,
  // while a live session handle given where a connection is required has the wrong type.
  EXPECT_FALSE(InternetReadFile(reinterpret_cast<HINTERNET>(0x1234), buffer, 16, &read));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(HttpOpenRequestW(x->internet, u"GET", u"/", nullptr, nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INTERNET_INCORRECT_HANDLE_TYPE));

  // Closing the internet handle closes the connection and the request too.
  HINTERNET request = x->request.Release();
  // The returned value is dropped on purpose: closing the session closes the connection, and
  // releasing it here keeps the destructor from closing it a second time.
  x->connection.Release();
  ASSERT_TRUE(InternetCloseHandle(x->internet.Release()));
  EXPECT_FALSE(HttpSendRequestW(request, nullptr, 0, nullptr, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(InternetCloseHandle(request));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// https: TLS with the certificate checked against the device's roots.
struct CertificateCase {
  const char* name;
  bool trusted;          // the device trusts the server's certificate
  const char16_t* host;  // the name the device connects to
  DWORD error;           // 0: the exchange succeeds
};

// Deriving from HttpFailureTest brings in its SetUp and SendGet, and the second base makes the
// table row available through GetParam().
class CertificateTest : public HttpFailureTest,
                        public ::testing::WithParamInterface<CertificateCase> {};

TEST_P(CertificateTest, HttpsChecksTheServersCertificate) {
  const CertificateCase& c = GetParam();
  TlsTestServer tls("localhost", device_->Root());
  // The server's own certificate file is named as the device's CA file before any handle is
  // opened. Without this step the device has no reason to accept the certificate.
  if (c.trusted) device_->SetProfile("network", "ca_file", tls.CertificateFile().string());
  InternetHandle internet(InternetOpenW(u"MIREVO", 0, nullptr, nullptr, 0));
  InternetHandle connection(InternetConnectW(internet, c.host, tls.Port(), nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
  // The certificate-ignore flags change nothing.
  InternetHandle request(HttpOpenRequestW(connection, u"GET", u"/", nullptr, nullptr, nullptr,
                                          INTERNET_FLAG_SECURE |
                                              INTERNET_FLAG_IGNORE_CERT_CN_INVALID |
                                              INTERNET_FLAG_IGNORE_CERT_DATE_INVALID,
                                          0));
  // This asks for an unknown CA to be ignored as well, on top of the two request flags. The
  // expected errors in the table are the same as if none of them had been given.
  DWORD ignore = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
  InternetSetOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &ignore, sizeof ignore);
  const DWORD error = SendGet(request);
  EXPECT_EQ(error, c.error);
  if (!error) {
    EXPECT_EQ(ReadBody(request), TlsTestServer::kBody);
  }
}

// The last row reaches the same loopback server, but by address, so a trusted certificate issued
// for localhost must still fail on the name. The lambda puts each row's name into the test name,
// so the names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Certificates, CertificateTest,
    ::testing::Values(CertificateCase{"SelfSignedIsRefused", false, u"localhost",
                                      ERROR_INTERNET_INVALID_CA},
                      CertificateCase{"TrustedIsAccepted", true, u"localhost", 0},
                      CertificateCase{"TrustedForAnotherNameIsRefused", true, u"127.0.0.1",
                                      ERROR_INTERNET_SEC_CERT_CN_INVALID}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nettest
