#include "ServerTestDevice.h"

#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/MessageDialog.h"
#include "core/RegistryKey.h"
#include "model/CAppSettings.h"
#include "model/ProtectedValue.h"
#include "model/UserContext.h"
#include "net/CookieStore.h"
#include "server/CSessionID.h"
#include "server/CUserID.h"
#include "server/CUserProfiles.h"

namespace servertest {
namespace {

void InstallDefaultProduct() { mvtest::InstallProduct(); }

const bool g_device =
    mvtest::UseTestDevice({.rootPrefix = "mvserver", .prepare = &InstallDefaultProduct});

}  // namespace

std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

SampleServerTest::SampleServerTest(devserver::SessionPolicy policy)
    : m_server({.contentDir = devserver::DefaultContentDir(), .sessions = policy}) {}

void SampleServerTest::SetUp() {
  // The process's cookies would carry one test's session into the next.
  ce::net::CookieStore::Instance().Clear();
  std::string error;
  ASSERT_TRUE(m_server.Start(&error)) << error;
}

void SampleServerTest::TearDown() { m_server.Stop(); }

std::u16string SampleServerTest::Url(const std::string& path) const {
  const std::string url = const_cast<devserver::DevServer&>(m_server).BaseUrl() + path;
  return std::u16string(url.begin(), url.end());
}

namespace {

int RecordMessage(const WCHAR* title, const WCHAR* text, const WCHAR* imagePath, HWND owner,
                  UINT menuBarId) {
  ServerAccessTest::ShownMessages().emplace_back(text != nullptr ? text : u"");
  return kMessageDialogOk;
}

}  // namespace

std::vector<std::u16string>& ServerAccessTest::ShownMessages() {
  static std::vector<std::u16string> messages;
  return messages;
}

std::u16string ServerAccessTest::ErrorText(int errorId) {
  return CErrorManager::Instance().GetErrorMessage(errorId);
}

std::u16string ServerAccessTest::RegistryText(const WCHAR* name) {
  // Clear text, or a secret's text through its protection.
  std::u16string value;
  protectedvalue::Read(name, 4096, value);
  return value;
}

std::u16string ServerAccessTest::SyncResult(const WCHAR* code) {
  HKEY key = nullptr;
  const std::u16string path = std::u16string(kProductKeyPath) + CErrorManager::kSyncResultKey;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, 0, &key) != ERROR_SUCCESS) return u"";
  WCHAR data[1024] = {};
  DWORD size = sizeof data - sizeof(WCHAR);
  DWORD type = 0;
  const LONG result =
      RegQueryValueExW(key, code, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::u16string(data) : u"";
}

bool ServerAccessTest::HasSyncResults() {
  HKEY key = nullptr;
  const std::u16string path = std::u16string(kProductKeyPath) + CErrorManager::kSyncResultKey;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, 0, &key) != ERROR_SUCCESS) return false;
  WCHAR name[256];
  DWORD length = 256;
  const bool any =
      RegEnumValueW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return any;
}

std::u16string ServerAccessTest::DataPath(const std::u16string& name) {
  return std::u16string(kDataFolder) + u"\\" + name;
}

void ServerAccessTest::SetUp() {
  SampleServerTest::SetUp();
  ShownMessages().clear();
  SetMessageDialogPresenter(&RecordMessage);
  CErrorManager::Instance().ClearSyncResults();
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  HKEY open = key.Open(true);
  for (const WCHAR* name : {u"EMAIL", u"PASSWD", u"SESSIONID", u"USERID", u"PROFILEID",
                            u"REGISTERDATA", u"PREREGISTERDATA", u"LocalRegChange"}) {
    RegDeleteValueW(open, name);
  }
  key.Close(open);
  WriteSettings();
}

void ServerAccessTest::TearDown() {
  SetMessageDialogPresenter(nullptr);
  CUserProfiles::DestroyInstance();
  CUserID::DestroyInstance();
  CSessionID::DestroyInstance();
  UserContext::DestroyInstance();
  CAppSettings::DestroyInstance();
  CAppSettings::SetSessionMode(true);
  SampleServerTest::TearDown();
}

void ServerAccessTest::WriteSettings(const std::string& extraEntries) {
  const std::string base = Server().BaseUrl();
  WriteHostFile(HostPath(kProductFolder) / "config" / "MVSettings.xml",
                "<veltra><setting>"
                "<BaseURLWidgets>" +
                    base +
                    "</BaseURLWidgets>"
                    "<BaseURLAds>" +
                    base +
                    "</BaseURLAds>"
                    "<BaseURLRegistration>" +
                    base +
                    "users/</BaseURLRegistration>"
                    "<BaseURLViewLog>" +
                    base +
                    "viewlogs/</BaseURLViewLog>"
                    "<FallbackAccountEmail>guest@mirevo.invalid</FallbackAccountEmail>"
                    "<FallbackAccountPassword>guest</FallbackAccountPassword>"
                    "</setting><setting>" +
                    extraEntries + "</setting></veltra>");
  CUserProfiles::DestroyInstance();
  CUserID::DestroyInstance();
  CSessionID::DestroyInstance();
  UserContext::DestroyInstance();
  CAppSettings::DestroyInstance();
  CAppSettings::Instance();
}

void ServerAccessTest::StoreAccount(const std::u16string& userId, const std::u16string& profileId,
                                    const std::u16string& email, const std::u16string& password) {
  CAppSettings* settings = CAppSettings::Instance();
  settings->SetSystemId(userId.c_str(), profileId.c_str());
  settings->SetCredential(email.c_str(), password.c_str());
  CUserProfiles::DestroyInstance();
  CUserID::DestroyInstance();
}

std::vector<std::string> ServerAccessTest::RequestLines() {
  std::vector<std::string> lines;
  for (const auto& request : Requests()) lines.push_back(request.method + " " + request.target);
  return lines;
}

std::vector<std::string> ServerAccessTest::ExchangeLines() {
  std::vector<std::string> lines;
  for (const auto& line : RequestLines()) {
    if (line != "POST /sessions") lines.push_back(line);
  }
  return lines;
}

}  // namespace servertest
