/*
 * Puts a Windows CE device on the host for the service's tests. A global environment makes one
 * temporary directory per test program and points the device layer at it; ServiceTest::SetUp then
 * rebuilds the product's key and folders inside it and starts a server before each case. The
 * helpers reach the same files and registry values from the test's side. WriteSettings and
 * StoreAccount also drop the CAppSettings singleton, since an instance made earlier could still
 * hold the old values.
 */
#include "ServiceTestDevice.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "device/DeviceRoot.h"
#include "model/CAppSettings.h"
#include "model/ProtectedValue.h"

namespace svctest {
namespace {

class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mvsvc-XXXXXX").string();
    // mkdtemp replaces the X's in the string itself, so it needs a writable buffer, and the root
    // is taken from pattern only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root / "fs");
    std::filesystem::create_directories(m_root / "state");
    ce::device::SetRoot(m_root);
    // The environment variable passes the root on to processes started from a test, which do not
    // share this one's memory.
    setenv("CE_DEVICE_ROOT", m_root.c_str(), 1);
  }
  void TearDown() override {
    // MV_KEEP_DEVICE keeps the device for a look at its files and logs.
    if (std::getenv("MV_KEEP_DEVICE") != nullptr) {
      std::printf("device kept at %s\n", m_root.c_str());
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

 private:
  std::filesystem::path m_root;
};

// The initializer runs before main, so the environment is registered before the tests start.
// GoogleTest owns the object and deletes it; the pointer exists only to get the call made.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

// The subkey is appended as given, without adding a separator.
std::u16string KeyPath(const std::u16string& key) {
  return key.empty() ? std::u16string(kProductKeyPath) : kProductKeyPath + key;
}

}  // namespace

std::filesystem::path DataFile(const std::string& name) { return HostPath(kDataFolder) / name; }

std::filesystem::path ConfigFile(const std::string& name) {
  return HostPath(kProductFolder) / "config" / name;
}

bool HostFileExists(const std::filesystem::path& path) { return std::filesystem::exists(path); }

// The address goes into the XML unescaped, so it must not contain characters such as & or <.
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
  // A zero id is not written, but one stored by an earlier call stays in the registry.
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
  // Flipping one bit in the middle keeps type and length as they were, so only the content can
  // give the damage away: of 100 bytes, byte 50 changes.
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
  // One last look after the deadline catches a condition that came true during the final sleep,
  // and means done is called at least once even with zero seconds.
  return done();
}

void ServiceTest::SetUp() {
  CAppSettings::DestroyInstance();
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).DeleteTree();
  std::error_code ignored;
  std::filesystem::remove_all(HostPath(kProductFolder), ignored);
  WriteHostFile(HostPath(kProductFolder) / "Mirevo.exe", "");
  WriteHostFile(DataFile("widgets.xml"), "<subscriptions/>");
  std::filesystem::create_directories(HostPath(kProductFolder) / "config");
  std::filesystem::create_directories(DataFile("widgets"));
  std::filesystem::create_directories(DataFile("logs"));
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"PATH", kProductFolder);
  key.SetString(u"DATAPATH", kProductFolder);
  // The trace log is kept at its most detailed: the tests read it.
  key.SetDword(u"LOGLEVEL", 4);

  m_server = std::make_unique<devserver::DevServer>(devserver::Options{
      .contentDir = devserver::DefaultContentDir(), .sessions = devserver::SessionPolicy::kNone});
  std::string error;
  ASSERT_TRUE(m_server->Start(&error)) << error;
  // This comes last because the settings need the address of the started server.
  WriteSettings(m_server->BaseUrl());
}

void ServiceTest::TearDown() {
  // GoogleTest calls TearDown even when SetUp failed, so the server may not have been created.
  if (m_server) m_server->Stop();
  CAppSettings::DestroyInstance();
}

}  // namespace svctest
