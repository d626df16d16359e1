// The content-sync tests against the sample server: the product installed
// with the sample catalogue, the settings pointing at the server, the
// subscriptions a test chooses, and an observer that records what a sync
// reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "ServerTestDevice.h"
#include "core/CeString.h"
#include "ui/ProgressListener.h"

class CStrandDef;
class CStrandDefList;

namespace synctest {

using mvtest::HostTree;
using servertest::HostPath;
using servertest::kDataFolder;
using servertest::kProductFolder;
using servertest::Narrow;
using servertest::ReadHostFile;
using servertest::TraceHas;
using servertest::WriteHostFile;

std::filesystem::path DataHost();
std::filesystem::path WidgetHost(const std::string& id);
std::string Text(const CeString& text);
// The bytes of a zip archive holding these (name, data) members.
std::string ZipBytes(const std::vector<std::pair<std::string, std::string>>& members);

// Records every report of a sync; SyncComplete wakes WaitForEnd.
class RecordingObserver : public ProgressListener {
 public:
  void SyncComplete(LONG result) override;
  void SetText1(CeString text) override;
  void SetProgress1(LONG position, LONG range) override;
  void SetText2(CeString text) override;
  void SetProgress2(LONG position, LONG range) override;
  BOOL IsCancelled() override { return m_cancelled.load(); }

  // The result of the first SyncComplete; -12345 when none came in time.
  LONG WaitForEnd(int seconds = 60);
  int Completions();
  std::vector<std::string> Texts1();
  std::vector<std::string> Texts2();
  std::vector<std::pair<LONG, LONG>> Progress1();
  std::vector<std::pair<LONG, LONG>> Progress2();
  void SetCancelled(bool cancelled) { m_cancelled = cancelled ? TRUE : FALSE; }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ended;
  std::vector<LONG> m_results;
  std::vector<std::string> m_texts1;
  std::vector<std::string> m_texts2;
  std::vector<std::pair<LONG, LONG>> m_progress1;
  std::vector<std::pair<LONG, LONG>> m_progress2;
  // Set by the test while the sync's thread asks.
  std::atomic<BOOL> m_cancelled{FALSE};
};

class ContentSyncTest : public servertest::ServerAccessTest {
 protected:
  explicit ContentSyncTest(
      devserver::SessionPolicy policy = devserver::SessionPolicy::kLibraryClient)
      : ServerAccessTest(policy) {}
  void SetUp() override;
  void TearDown() override;

  // Marks the daily and weekly jobs that end a sync as just done, or (due)
  // removes their markers.
  static void SetJobsDue(bool due);
  // Writes the subscription status file with these widget ids.
  static void Subscribe(std::initializer_list<const char16_t*> ids);
  // Replaces data\widgets.xml.
  static void WriteCatalogue(const std::string& xml);
  // Stores the sample server's demo account as the signed-in one.
  void SignInDemo();
  CStrandDefList* Catalogue();
  CStrandDef* Widget(const char16_t* id);
  // Runs one widget's sync and returns its result.
  LONG SyncWidget(const char16_t* id, RecordingObserver* observer = nullptr);
  // Request targets the server saw, sessions left out.
  std::vector<std::string> Targets();
};

}  // namespace synctest
