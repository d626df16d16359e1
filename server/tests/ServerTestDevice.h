// A fresh device for one test program with the product installed on it, and
// the sample server the requests go to.
//
// The library keeps kernel objects for the life of a process, so a test
// program keeps one device from start to end; each test case starts on it
// as it was made, with the product installed (tests/DeviceReset.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ce/types.h"
#include "devserver/DevServer.h"
#include "devserver/ServerState.h"
#include "tests/DeviceFiles.h"

namespace servertest {

constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";
constexpr const char16_t* kDataFolder = u"\\Program Files\\Mirevo\\data";

// Wide text as bytes, one per unit (the tests' texts are ASCII).
std::string Narrow(const char16_t* text);

// The host path of a device path such as u"\\Program Files\\Mirevo".
using mvtest::HostPath;
using mvtest::ReadHostFile;
using mvtest::WriteHostFile;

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

// A test of the server access layer: the settings point every address at
// the sample server (with its guest account as the fallback account), the
// account values start empty, and the singletons of the settings, session,
// user id and profiles are made anew for each test.
class ServerAccessTest : public SampleServerTest {
 protected:
  explicit ServerAccessTest(
      devserver::SessionPolicy policy = devserver::SessionPolicy::kLibraryClient)
      : SampleServerTest(policy) {}
  void SetUp() override;
  void TearDown() override;

  // Rewrites the settings file with extra <Name>value</Name> entries and
  // reloads the settings.
  void WriteSettings(const std::string& extraEntries = "");
  // Stores an account as a signed-in device holds it.
  void StoreAccount(const std::u16string& userId, const std::u16string& profileId,
                    const std::u16string& email, const std::u16string& password);
  // Requests the server saw, as "METHOD target", in order; with or
  // without the sign-ins among them.
  std::vector<std::string> RequestLines();
  std::vector<std::string> ExchangeLines();

 public:
  // The data folder's host path joined with a name.
  static std::filesystem::path DataFile(const std::string& name);
  static std::u16string DataPath(const std::u16string& name);
  // A REG_SZ value of the product key; empty when missing.
  static std::u16string RegistryText(const WCHAR* name);
  // The item list reported under a server code in the sync results.
  static std::u16string SyncResult(const WCHAR* code);
  static bool HasSyncResults();
  // The texts the error presentation showed, in order.
  static std::vector<std::u16string>& ShownMessages();
  static std::u16string ErrorText(int errorId);
};

}  // namespace servertest
