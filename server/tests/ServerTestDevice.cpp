#include "ServerTestDevice.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ce/windows.h"
#include "core/RegistryKey.h"
#include "device/DeviceRoot.h"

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
    InstallProduct();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

 private:
  std::filesystem::path m_root;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new DeviceEnvironment);

}  // namespace

std::filesystem::path HostPath(const std::u16string& devicePath) {
  std::filesystem::path path = ce::device::FileSystemRoot();
  std::string part;
  for (char16_t c : devicePath) {
    if (c == u'\\' || c == u'/') {
      if (!part.empty()) path /= part;
      part.clear();
    } else {
      part.push_back(static_cast<char>(c));
    }
  }
  if (!part.empty()) path /= part;
  return path;
}

std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void WriteHostFile(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << content;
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
  std::string error;
  ASSERT_TRUE(m_server.Start(&error)) << error;
}

void SampleServerTest::TearDown() { m_server.Stop(); }

std::u16string SampleServerTest::Url(const std::string& path) const {
  const std::string url = const_cast<devserver::DevServer&>(m_server).BaseUrl() + path;
  return std::u16string(url.begin(), url.end());
}

}  // namespace servertest
