#include "ServerTestDevice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/MessageDialog.h"
#include "core/RegistryKey.h"
#include "device/DeviceRoot.h"
#include "model/CAppSettings.h"
#include "model/UserContext.h"
#include "net/CookieStore.h"
#include "server/CSessionID.h"
#include "server/CUserID.h"
#include "server/CUserProfiles.h"
#include "tests/DeviceReset.h"

namespace servertest {
namespace {

class DeviceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mvserver-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root / "fs");
    std::filesystem::create_directories(m_root / "state");
    ce::device::SetRoot(m_root);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

 private:
  std::filesystem::path m_root;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);
const bool g_reset = mvtest::ResetDeviceBeforeEachTest(&InstallProduct);

}  // namespace

std::string Narrow(const char16_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != 0; ++text) narrow.push_back(static_cast<char>(*text));
  return narrow;
}

void InstallProduct() {
  const std::filesystem::path product = HostPath(kProductFolder);
  WriteHostFile(product / "Mirevo.exe", "");
  WriteHostFile(product / "data" / "widgets.xml", "<subscriptions/>");
  std::filesystem::create_directories(product / "data" / "logs");
  std::filesystem::create_directories(product / "config");
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  key.SetString(u"PATH", kProductFolder);
  key.SetString(u"DATAPATH", kProductFolder);
  key.SetDword(u"LOGLEVEL", 4);
}

std::string TraceText() { return ReadHostFile(HostPath(kDataFolder) / "logs" / "MVTraceLog.txt"); }

std::vector<std::string> TraceTexts() {
  std::vector<std::string> texts;
  std::istringstream lines(TraceText());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("-v", 0) == 0) continue;  // the version header
    // "YYYY-MM-DD HH:MM:SS <thread> <text>\r"
    const size_t thread = line.find(' ', 20);
    if (thread == std::string::npos) continue;
    std::string text = line.substr(thread + 1);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    texts.push_back(text);
  }
  return texts;
}

bool TraceHas(const std::string& text) { return TraceText().find(text) != std::string::npos; }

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
  std::u16string value;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(name, value);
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

std::filesystem::path ServerAccessTest::DataFile(const std::string& name) {
  return HostPath(kDataFolder) / name;
}

}  // namespace servertest
