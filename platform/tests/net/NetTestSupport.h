// What the network conformance tests share: a fresh device, the sample
// server in-process, and handles that close themselves.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "ce/lasterror.h"
#include "ce/wininet.h"
#include "devserver/DevServer.h"

namespace nettest {

// A device root of its own for each test, removed afterwards.
class TempDevice {
 public:
  TempDevice();
  ~TempDevice();
  const std::filesystem::path& Root() const { return root_; }
  void SetProfile(const std::string& section, const std::string& key, const std::string& value);

 private:
  std::filesystem::path root_;
};

struct InternetHandle {
  HINTERNET handle = nullptr;
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  ~InternetHandle() {
    if (handle) InternetCloseHandle(handle);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  operator HINTERNET() const { return handle; }
  HINTERNET Release() {
    HINTERNET h = handle;
    handle = nullptr;
    return h;
  }
};

// The sample server with the shipped content, on a free loopback port.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The handles of one exchange, opened as the library opens them.
  struct Exchange {
    InternetHandle internet;
    InternetHandle connection;
    InternetHandle request;
  };
  // Opens internet, connection and request handles for `verb` `object`.
  std::unique_ptr<Exchange> Open(const char16_t* verb, const std::u16string& object, DWORD flags,
                                 const char16_t* version = u"HTTP/1.0",
                                 const char16_t* agent = u"MIREVO");

  std::u16string HostUrl() const;  // u"http://127.0.0.1"
  INTERNET_PORT Port() const { return server_->Port(); }
  devserver::DevServer& Server() { return *server_; }
  // The last request the server recorded.
  devserver::RecordedRequest LastRequest();

  std::unique_ptr<TempDevice> device_;
  std::unique_ptr<devserver::DevServer> server_;
};

// Reads a request's whole body in pieces of `piece` bytes.
std::string ReadBody(HINTERNET request, DWORD piece = 1024);
// Queries a text level; empty with the error in `error` on failure.
std::u16string QueryText(HINTERNET request, DWORD level, DWORD* error = nullptr);
DWORD QueryStatus(HINTERNET request);
// The header block as recorded, "Name: value" lines of one name.
std::vector<std::string> HeaderValues(const devserver::RecordedRequest& request,
                                      const std::string& name);

}  // namespace nettest
