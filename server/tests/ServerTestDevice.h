// A fresh device for one test program with the product installed on it, and
// the sample server the requests go to.
//
// The library keeps kernel objects for the life of a process, so a test
// program keeps one device from start to end; CTest runs each test case in
// a process of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ce/types.h"
#include "devserver/DevServer.h"

namespace servertest {

constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";
constexpr const char16_t* kDataFolder = u"\\Program Files\\Mirevo\\data";

// The host path of a device path such as u"\\Program Files\\Mirevo".
std::filesystem::path HostPath(const std::u16string& devicePath);
std::string ReadHostFile(const std::filesystem::path& path);
void WriteHostFile(const std::filesystem::path& path, const std::string& content);

// Installs the product's marker files (the program, the catalogue), points
// PATH and DATAPATH at them and turns the trace log on at every level.
void InstallProduct();

// The trace log's lines without their time and thread id; the whole file.
std::vector<std::string> TraceTexts();
std::string TraceText();
bool TraceHas(const std::string& text);

// A test that talks to the sample server over the loopback interface.
class SampleServerTest : public ::testing::Test {
 protected:
  explicit SampleServerTest(devserver::SessionPolicy policy = devserver::SessionPolicy::kNone);
  void SetUp() override;
  void TearDown() override;

  // The server's address followed by path (which must not start with "/").
  std::u16string Url(const std::string& path) const;
  std::u16string Host() const { return u"127.0.0.1"; }
  devserver::DevServer& Server() { return m_server; }
  std::vector<devserver::RecordedRequest> Requests() { return m_server.State().Requests(); }

 private:
  devserver::DevServer m_server;
};

}  // namespace servertest
