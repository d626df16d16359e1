/*
 * Gives each network test its own temporary device directory and a development server running in
 * the same process, and wraps the calls that tests repeat. SetUp makes the device the current
 * root, empties the process-wide cookie store and then starts the server; TearDown undoes this in
 * reverse. Tests open a chain of session, connection and request handles against the server's
 * port, send on the request, and then use the free functions to read the body, status and headers.
 * The server's recorded requests show the same exchange from the other side.
 */
#include "NetTestSupport.h"

#include <strings.h>
#include <unistd.h>

#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "net/CookieStore.h"

namespace nettest {

TempDevice::TempDevice() {
  // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "mv-net-XXXXXX").string();
  root_ = mkdtemp(pattern.data());
  std::filesystem::create_directories(root_ / "fs");
  std::filesystem::create_directories(root_ / "state");
  ce::device::SetRoot(root_);
}

TempDevice::~TempDevice() {
  // Passing an error code picks the overload that reports failures through it instead of throwing,
  // which matters in a destructor. A directory that cannot be removed is left behind silently.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void TempDevice::SetProfile(const std::string& section, const std::string& key,
                            const std::string& value) {
  // A fatal assertion returns only from this function, so the calling test carries on after the
  // failure is recorded.
  ASSERT_TRUE(ce::device::SetProfileString(section, key, value));
}

void ServerTest::SetUp() {
  device_ = std::make_unique<TempDevice>();
  // Cookies belong to the process; each test starts without any.
  ce::net::CookieStore::Instance().Clear();
  server_ = std::make_unique<devserver::DevServer>(
      devserver::Options{.contentDir = devserver::DefaultContentDir()});
  std::string error;
  ASSERT_TRUE(server_->Start(&error)) << error;
}

void ServerTest::TearDown() {
  // The server goes first, so it is gone before the device directory is deleted.
  server_.reset();
  device_.reset();
}

std::unique_ptr<ServerTest::Exchange> ServerTest::Open(const char16_t* verb,
                                                       const std::u16string& object, DWORD flags,
                                                       const char16_t* version,
                                                       const char16_t* agent) {
  // Exchange declares its handles from session to request, so they are destroyed in the opposite
  // order and children are closed before their parents. A failed open is recorded but does not
  // stop the function.
  auto exchange = std::make_unique<Exchange>();
  exchange->internet.handle =
      InternetOpenW(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  EXPECT_NE(exchange->internet.handle, nullptr);
  exchange->connection.handle = InternetConnectW(exchange->internet, u"127.0.0.1", Port(), nullptr,
                                                 nullptr, INTERNET_SERVICE_HTTP, 0x04400000, 0);
  EXPECT_NE(exchange->connection.handle, nullptr);
  exchange->request.handle = HttpOpenRequestW(exchange->connection, verb, object.c_str(), version,
                                              nullptr, nullptr, flags, 0);
  EXPECT_NE(exchange->request.handle, nullptr);
  return exchange;
}

std::u16string ServerTest::HostUrl() const { return u"http://127.0.0.1"; }

devserver::RecordedRequest ServerTest::LastRequest() {
  auto requests = server_->State().Requests();
  EXPECT_FALSE(requests.empty());
  // With nothing recorded, an empty request is returned after the failure is noted, since back()
  // on an empty list is undefined.
  return requests.empty() ? devserver::RecordedRequest{} : requests.back();
}

// A successful read of 0 bytes marks the end of the body. A failed read is recorded as a test
// failure, and the part received so far is returned.
std::string ReadBody(HINTERNET request, DWORD piece) {
  std::string body;
  std::string buffer(piece, '\0');
  while (true) {
    DWORD read = 0;
    if (!InternetReadFile(request, buffer.data(), piece, &read)) {
      ADD_FAILURE() << "read failed with " << GetLastError();
      break;
    }
    if (read == 0) break;
    body.append(buffer.data(), read);
  }
  return body;
}

std::u16string QueryText(HINTERNET request, DWORD level, DWORD* error) {
  DWORD length = 0;
  if (error) *error = 0;
  // This first call has no buffer and only fetches the size in bytes, so its result is ignored.
  // For "200" it reports 8, the text gets 8 / 2 + 1 = 5 characters, and the second call returns a
  // length of 6, which trims it to 3.
  HttpQueryInfoW(request, level, nullptr, &length, nullptr);
  std::u16string text(length / 2 + 1, u'\0');
  length = static_cast<DWORD>(text.size() * 2);
  if (!HttpQueryInfoW(request, level, text.data(), &length, nullptr)) {
    if (error) *error = GetLastError();
    return {};
  }
  text.resize(length / 2);
  return text;
}

DWORD QueryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD length = sizeof status;
  EXPECT_TRUE(HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status,
                             &length, nullptr));
  return status;
}

std::vector<std::string> HeaderValues(const devserver::RecordedRequest& request,
                                      const std::string& name) {
  std::vector<std::string> values;
  for (const auto& [headerName, value] : request.headers) {
    // Header names compare without regard to case. Repeated headers keep their recorded order, and
    // a missing one gives an empty list.
    if (strcasecmp(headerName.c_str(), name.c_str()) == 0) values.push_back(value);
  }
  return values;
}

}  // namespace nettest
