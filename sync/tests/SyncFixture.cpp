/*
 * Builds a fresh product folder for a content-sync test, runs a widget's sync against the sample
 * server and keeps what the sync reported. SetUp writes the catalogue, points the settings at the
 * server, clears what earlier tests left and marks the closing jobs as done. SyncWidget then
 * starts a sync and blocks on the observer until a result arrives. Reports can come from the
 * sync's thread while the test reads them, so the observer's lists share one mutex and its getters
 * return copies. TearDown ends the shared instances before the base fixture takes the device down.
 */
#include "SyncFixture.h"

#include <algorithm>
#include <chrono>

#include <minizip/zip.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>

#include "ce/windows.h"
#include "core/CDateStampFile.h"
#include "devserver/DevServer.h"
#include "model/CSubScriptObj.h"
#include "sync/CAdManager.h"
#include "sync/CStrandDefList.h"
#include "sync/CSystemUpdateThread.h"

namespace synctest {

std::filesystem::path DataHost() { return HostPath(kDataFolder); }

std::filesystem::path WidgetHost(const std::string& id) { return DataHost() / "widgets" / id; }

std::string Text(const CeString& text) { return Narrow(static_cast<const WCHAR*>(text)); }

// The zip library writes to a named file, so the archive is built in a temporary file, read back
// and deleted. The result is empty when no temporary file can be made.
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& members) {
  char name[] = "/tmp/mvzipXXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  // mkstemp has already created the file under its final name; the library opens it again by that
  // name.
  close(fd);
  zipFile zip = zipOpen64(name, APPEND_STATUS_CREATE);
  for (const auto& [member, data] : members) {
    zip_fileinfo info = {};
    zipOpenNewFileInZip(zip, member.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                        Z_DEFAULT_COMPRESSION);
    zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(zip);
  }
  zipClose(zip, nullptr);
  // Read after zipClose, which writes the archive's central directory; before that the file is not
  // a complete zip.
  const std::string bytes = ReadHostFile(name);
  std::remove(name);
  return bytes;
}

void RecordingObserver::SyncComplete(LONG result) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_results.push_back(result);
  m_ended.notify_all();
}

void RecordingObserver::SetText1(CeString text) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_texts1.push_back(Text(text));
}

void RecordingObserver::SetProgress1(LONG position, LONG range) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_progress1.emplace_back(position, range);
}

void RecordingObserver::SetText2(CeString text) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_texts2.push_back(Text(text));
}

void RecordingObserver::SetProgress2(LONG position, LONG range) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_progress2.emplace_back(position, range);
}

LONG RecordingObserver::WaitForEnd(int seconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate catches a result that came before the wait began, and wakeups without one.
  // Results are not removed, so an observer used for a second sync would hand back the first
  // result at once.
  if (!m_ended.wait_for(lock, std::chrono::seconds(seconds), [&] { return !m_results.empty(); })) {
    return -12345;
  }
  return m_results.front();
}

int RecordingObserver::Completions() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return static_cast<int>(m_results.size());
}

std::vector<std::string> RecordingObserver::Texts1() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_texts1;
}

std::vector<std::string> RecordingObserver::Texts2() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_texts2;
}

std::vector<std::pair<LONG, LONG>> RecordingObserver::Progress1() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_progress1;
}

std::vector<std::pair<LONG, LONG>> RecordingObserver::Progress2() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_progress2;
}

void ContentSyncTest::SetUp() {
  // The catalogue first: the data folder is found by it.
  WriteCatalogue(ReadHostFile(devserver::DefaultContentDir() / "widgets.xml"));
  ServerAccessTest::SetUp();
  WriteSettings("<BaseURLSystemUpdate>" + Server().BaseUrl() +
                "releases/current</BaseURLSystemUpdate>");
  // What an earlier test of the same program left.
  for (const char* name : {"widgets", "ads", "Adtemp", "ads_old", "Temp", "Etags.dat", "splad"}) {
    std::filesystem::remove_all(DataHost() / name);
  }
  WriteHostFile(HostPath(kProductFolder) / "config" / "placeholder.html",
                "<html><body>placeholder</body></html>");
  // The starting point is no subscriptions and no job due, so a test that wants either asks for
  // it.
  Subscribe({});
  SetJobsDue(false);
}

void ContentSyncTest::SetJobsDue(bool due) {
  for (const WCHAR* marker : {CDateStampFile::kAdPackage, CDateStampFile::kUsageLogUpload,
                              CDateStampFile::kCatalogueRefresh, CDateStampFile::kUpdateCheck}) {
    CDateStampFile stamp(marker);
    if (due) {
      std::filesystem::remove(DataHost() / Narrow(marker));
    } else {
      stamp.Stamp();
    }
  }
}

void ContentSyncTest::TearDown() {
  // An update check a sync started ends first: it reports to the catalogue.
  CSystemUpdateThread::DestroyInstance();
  CStrandDefList::DestroyInstance();
  CAdManager::DestroyInstance();
  ServerAccessTest::TearDown();
}

void ContentSyncTest::Subscribe(std::initializer_list<const char16_t*> ids) {
  CSubScriptObj status(kDataFolder);
  for (const char16_t* id : ids) status.Add(id);
  status.Save();
}

void ContentSyncTest::WriteCatalogue(const std::string& xml) {
  WriteHostFile(DataHost() / "widgets.xml", xml);
}

void ContentSyncTest::SignInDemo() {
  StoreAccount(u"1000", u"5000", u"demo@mirevo.invalid", u"demo");
}

CStrandDefList* ContentSyncTest::Catalogue() { return CStrandDefList::GetInstance(); }

CStrandDef* ContentSyncTest::Widget(const char16_t* id) { return Catalogue()->FindById(id); }

LONG ContentSyncTest::SyncWidget(const char16_t* id, RecordingObserver* observer) {
  RecordingObserver own;
  RecordingObserver* watching = observer != nullptr ? observer : &own;
  CStrandDef* widget = Widget(id);
  // Gives -1 when the catalogue lacks the widget or the sync does not start; a sync that starts
  // but does not report in time gives the -12345 of WaitForEnd.
  if (widget == nullptr || widget->StartSync(watching, 0) != 0) return -1;
  const LONG result = watching->WaitForEnd();
  // The run's last lines follow the report; the next run waits for them.
  WaitForSingleObject(widget->GetHandle(), 10000);
  return result;
}

std::vector<std::string> ContentSyncTest::Targets() {
  std::vector<std::string> targets;
  for (const auto& request : Requests()) {
    // Entries keep the order of the requests, so a GET of /a reads "GET /a". The target is
    // compared whole, so just the exact "/sessions" is dropped.
    if (request.target != "/sessions") targets.push_back(request.method + " " + request.target);
  }
  return targets;
}

}  // namespace synctest
