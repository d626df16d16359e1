// The test device of the sync service's tests: a fresh device root for the
// test program, the product installed at \Program Files\Mirevo, the sample
// server in-process with the settings pointing at it, and helpers for the
// files and registry values the service keeps.
//
// CTest runs each test case in a process of its own; a test program run by
// hand shares the device between its cases, so every fixture starts with
// ServiceTest::SetUp, which empties the product's folders and key.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "ce/types.h"
#include "devserver/DevServer.h"
#include "tests/DeviceFiles.h"

namespace svctest {

constexpr const char16_t* kProductFolder = u"\\Program Files\\Mirevo";
constexpr const char16_t* kDataFolder = u"\\Program Files\\Mirevo\\data";

using mvtest::HostPath;
std::filesystem::path DataFile(const std::string& name);
std::filesystem::path ConfigFile(const std::string& name);
using mvtest::ReadHostFile;
using mvtest::WriteHostFile;
bool HostFileExists(const std::filesystem::path& path);

// The settings file with the given base address of the server and the
// sample server's fallback account.
void WriteSettings(const std::string& baseUrl);
// Signs the device in as a stored account: EMAIL and PASSWD (protected),
// and USERID and PROFILEID when given.
void StoreAccount(const std::u16string& email, const std::u16string& password, unsigned userId = 0,
                  unsigned profileId = 0);

// Changes one byte of a protected value of the product key, as a damaged
// store would.
void DamageProtectedValue(const char16_t* name);

void SetRegDword(const std::u16string& key, const char16_t* name, DWORD value);
bool GetRegDword(const std::u16string& key, const char16_t* name, DWORD* value);
bool GetRegString(const std::u16string& key, const char16_t* name, std::u16string& text);
// The product key itself: "".
inline const std::u16string kProductKey = u"";

// Polls until done or the time is up.
bool WaitFor(const std::function<bool()>& done, int seconds = 20);

// A fresh product folder and key, the sample server started, and the
// settings pointing at it.
class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  devserver::DevServer& Server() { return *m_server; }
  std::unique_ptr<devserver::DevServer> m_server;
};

}  // namespace svctest
