#include "ServiceTestDevice.h"

#include <chrono>
#include <thread>

#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "model/ProtectedValue.h"

namespace svctest {
namespace {

const bool g_device = mvtest::UseTestDevice({.rootPrefix = "mvsvc", .resetBeforeEachTest = false});

std::u16string KeyPath(const std::u16string& key) {
  return key.empty() ? std::u16string(kProductKeyPath) : kProductKeyPath + key;
}

}  // namespace

void WriteSettings(const std::string& baseUrl) {
  WriteHostFile(ConfigFile("MVSettings.xml"),
                "<veltra><setting><BaseURLWidgets>" + baseUrl +
                    "</BaseURLWidgets>"
                    "<FallbackAccountEmail>guest@mirevo.invalid</FallbackAccountEmail>"
                    "<FallbackAccountPassword>guest</FallbackAccountPassword>"
                    "</setting></veltra>");
  CAppSettings::DestroyInstance();
}

void StoreAccount(const std::u16string& email, const std::u16string& password, unsigned userId,
                  unsigned profileId) {
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"EMAIL", email.c_str());
  protectedvalue::Write(u"PASSWD", password.c_str());
  const auto number = [](unsigned value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
  };
  if (userId != 0) key.SetString(u"USERID", number(userId).c_str());
  if (profileId != 0) key.SetString(u"PROFILEID", number(profileId).c_str());
  CAppSettings::DestroyInstance();
}

void DamageProtectedValue(const char16_t* name) {
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, 0, &key), ERROR_SUCCESS);
  BYTE data[1024] = {};
  DWORD size = sizeof(data);
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueExW(key, name, nullptr, &type, data, &size), ERROR_SUCCESS);
  ASSERT_EQ(type, static_cast<DWORD>(REG_BINARY));
  data[size / 2] ^= 0x01;
  EXPECT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, data, size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void SetRegDword(const std::u16string& key, const char16_t* name, DWORD value) {
  RegistryKey(KeyPath(key).c_str(), HKEY_CURRENT_USER).SetDword(name, value);
}

bool GetRegDword(const std::u16string& key, const char16_t* name, DWORD* value) {
  return RegistryKey(KeyPath(key).c_str(), HKEY_CURRENT_USER).GetDword(name, value);
}

bool GetRegString(const std::u16string& key, const char16_t* name, std::u16string& text) {
  return RegistryKey(KeyPath(key).c_str(), HKEY_CURRENT_USER).GetString(name, text);
}

bool WaitFor(const std::function<bool()>& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

void ServiceTest::SetUp() {
  CAppSettings::DestroyInstance();
  mvtest::RemoveProduct();
  // The trace log is kept at its most detailed: the tests read it.
  mvtest::InstallProduct({.logLevel = 4, .widgetsFolder = true});

  m_server = std::make_unique<devserver::DevServer>(devserver::Options{
      .contentDir = devserver::DefaultContentDir(), .sessions = devserver::SessionPolicy::kNone});
  std::string error;
  ASSERT_TRUE(m_server->Start(&error)) << error;
  WriteSettings(m_server->BaseUrl());
}

void ServiceTest::TearDown() {
  if (m_server) m_server->Stop();
  CAppSettings::DestroyInstance();
}

}  // namespace svctest
