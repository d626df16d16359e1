/*
 * Prepares the simulated device and resets it around each test. The device is chosen once while
 * the program loads; after that, SetUp drops the process's singletons and links, then removes and
 * reinstalls the product, and TearDown drops them again. The file and registry helpers work on
 * that same device, so they belong inside a running test.
 */
#include "ModelTestDevice.h"

#include <cstdlib>
#include <vector>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "model/CatalogueLink.h"
#include "model/SubscriptionUploadLink.h"
#include "model/UserContext.h"

namespace modeltest {
namespace {

// Initialised before main, so the device is in place before any test runs. The support code's own
// reset is off because ModelTest::SetUp does that work.
const bool g_device =
    mvtest::UseTestDevice({.rootPrefix = "mvmodel", .resetBeforeEachTest = false});

}  // namespace

std::string Fixture(const std::string& name) {
  // The environment variable wins over the source folder compiled in, so a moved source tree can
  // still be used.
  const char* source = std::getenv("MV_SOURCE_DIR");
  const std::filesystem::path folder =
      std::filesystem::path(source != nullptr ? source : MV_MODEL_SOURCE_DIR) / "model" / "tests" /
      "fixtures";
  const std::filesystem::path path = folder / name;
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return ReadHostFile(path);
}

std::string Utf16(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  return bytes;
}

void SetRegString(const char16_t* name, const char16_t* text) {
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(name, text);
}

bool GetRegString(const char16_t* name, std::u16string& text) {
  return RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(name, text);
}

DWORD GetRegType(const char16_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return REG_NONE;
  }
  DWORD type = REG_NONE;
  DWORD size = 0;
  // A null data buffer asks for type and size only.
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) type = REG_NONE;
  RegCloseKey(key);
  return type;
}

void ModelTest::SetUp() {
  CFileMgr::SetStorageCheck(CFileMgr::StorageCheck::kAlways);
  // Settings and user context go before the product is replaced, so no test starts with values
  // read from the previous installation.
  CAppSettings::DestroyInstance();
  UserContext::DestroyInstance();
  SetWidgetCatalogue(nullptr);
  SetSubscriptionUploadFactory(nullptr);
  mvtest::RemoveProduct();
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing.
  std::filesystem::remove_all(HostPath(u"\\Storage Card"), ignored);
  mvtest::InstallProduct(
      {.logLevel = 0, .logsFolder = false, .supportFolder = true, .widgetsFolder = true});
}

void ModelTest::TearDown() {
  CAppSettings::DestroyInstance();
  UserContext::DestroyInstance();
  SetWidgetCatalogue(nullptr);
  SetSubscriptionUploadFactory(nullptr);
}

}  // namespace modeltest
