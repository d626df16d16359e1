// The update worker against the sample server: release lists and packages
// come from a copy of its content with releases of the test's own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "SyncTestDevice.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/CeString.h"
#include "core/RegistryKey.h"
#include "devserver/DevServer.h"
#include "model/CAppSettings.h"
#include "server/HttpRequest.h"
#include "sync/CSyncFlag.h"
#include "sync/CSystemUpdateThread.h"
#include "sync/CUpdateLauncher.h"
#include "sync/UpdatePackage.h"
#include "sync/system_update.h"
#include "ui/ProgressListener.h"

namespace {

using namespace synctest;
namespace fs = std::filesystem;

// Records what the worker tells it; SyncComplete ends a run.
class Listener : public ProgressListener {
 public:
  // Result and flag change under one lock, so a thread woken in Wait never sees the flag without
  // its result.
  void SyncComplete(LONG result) override {
    std::lock_guard<std::mutex> guard(m_lock);
    m_result = result;
    m_done = true;
    m_changed.notify_all();
  }
  void SetText1(CeString text) override {
    // Calls are kept as text in the order they arrive, so a test can compare a whole run with one
    // list. The second text and bar are ignored and never appear in it.
    Record("text " + Narrow(static_cast<const WCHAR*>(text)));
  }
  void SetProgress1(LONG position, LONG range) override {
    Record("progress " + std::to_string(position) + "/" + std::to_string(range));
  }
  void SetText2(CeString) override {}
  void SetProgress2(LONG, LONG) override {}
  // The listener never asks for a cancel itself; the case that needs one calls Cancel on the
  // worker.
  BOOL IsCancelled() override { return FALSE; }

  // The result of the run (waited for), and the calls before it.
  LONG Wait() {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_changed.wait_for(guard, std::chrono::seconds(30), [this] { return m_done; })) {
      // Returned after 30 seconds without SyncComplete, so a run that hangs fails the comparison
      // instead of blocking the program.
      return 0xBAD;
    }
    // Cleared so that one listener can serve several runs, with one Wait for each. The recorded
    // calls are not cleared and add up over the runs.
    m_done = false;
    return m_result;
  }
  bool Completed() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_done;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }

 private:
  void Record(const std::string& call) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_calls.push_back(call);
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_calls;
  bool m_done = false;
  LONG m_result = 0;
};

// The worker with the catalogue download replaced.
class Worker : public CSystemUpdateThread {
 public:
  // By default the catalogue is an empty list written straight to the target, and 0 reports
  // success, so most cases need no catalogue from the server.
  std::function<LONG(const CeString&)> fetch = [](const CeString& target) {
    WriteHostFile(HostPath(static_cast<const WCHAR*>(target)), "<subscriptions/>");
    return 0;
  };
  int fetches = 0;

 protected:
  // Without a replacement the catalogue's own download runs.
  LONG FetchCatalogue(const CeString& target) override {
    // Counted before the choice, so the real download counts as well.
    ++fetches;
    return fetch ? fetch(target) : CSystemUpdateThread::FetchCatalogue(target);
  }
};

class UpdateWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpProduct();
    // The process id keeps test programs that run at the same time out of each other's content. A
    // folder left under the same name is removed before the copy.
    m_content = fs::temp_directory_path() / ("mvsync-content-" + std::to_string(getpid()));
    fs::remove_all(m_content);
    fs::copy(devserver::DefaultContentDir(), m_content, fs::copy_options::recursive);
    // Only the releases are replaced; the rest of the sample content, such as widgets.xml, stays
    // and is served as it is.
    fs::remove_all(m_content / "releases");
    // These folders are the contents of the packages: app.zip brings Mirevo.exe to the top of the
    // staging folder, support.zip brings a folder named support.
    WriteHostFile(m_content / "releases" / "packages" / "app" / "Mirevo.exe", "new main");
    WriteHostFile(m_content / "releases" / "packages" / "support" / "support" / "help.txt", "help");
    m_data = ProductHostPath() / "data";
  }
  void TearDown() override {
    // The loaded settings hold the address of this case's server, so they are dropped together
    // with it.
    CAppSettings::DestroyInstance();
    m_server.reset();
    fs::remove_all(m_content);
  }

  // Starts the server with this release list and points the settings at it.
  void Serve(const std::string& packages, const std::string& settings = "") {
    WriteHostFile(m_content / "releases" / "mirevo_versions.xml",
                  "<mirevoversion>" + packages + "</mirevoversion>");
    m_server = std::make_unique<devserver::DevServer>(
        devserver::Options{.contentDir = m_content, .sessions = devserver::SessionPolicy::kNone});
    ASSERT_TRUE(m_server->Start());
    // The file has to be written after the start, because the address is taken from the running
    // server. BaseUrl ends in a slash, so paths are appended without one.
    WriteHostFile(ProductHostPath() / "config" / "MVSettings.xml",
                  "<veltra><setting><BaseURLSystemUpdate>" + m_server->BaseUrl() +
                      "releases/current</BaseURLSystemUpdate><BaseURLWidgets>" +
                      m_server->BaseUrl() +
                      "</BaseURLWidgets><HTTPSessionMode>FALSE</HTTPSessionMode>" + settings +
                      "</setting></veltra>");
    // The settings are one shared instance. Without dropping and loading it again, a second Serve
    // in the same case would leave the worker with the old address.
    CAppSettings::DestroyInstance();
    CAppSettings::Instance()->Load();
  }
  void Installed(const std::string& packages) {
    // This is the list of what the device already has. The comparison reads it from the data
    // folder, and a case that does not call this has everything new.
    WriteHostFile(m_data / "mirevo_versions.xml",
                  "<mirevoversion>" + packages + "</mirevoversion>");
  }
  std::string UsageLog() { return ReadHostFile(m_data / "logs" / "MVKeltoLog.txt"); }

  LONG Check(Worker& worker, Listener& listener) {
    // The returned 0 only says that the run has started; its outcome comes through SyncComplete,
    // which Wait returns.
    EXPECT_EQ(worker.StartCheck(&listener, 0), 0);
    return listener.Wait();
  }
  // Works like Check. It blocks until the run ends, so a case that has to act during a run calls
  // StartUpdate itself.
  LONG Update(Worker& worker, Listener& listener) {
    EXPECT_EQ(worker.StartUpdate(&listener, 0), 0);
    return listener.Wait();
  }

  fs::path m_content;
  fs::path m_data;
  std::unique_ptr<devserver::DevServer> m_server;
};

// Serve does not fill in {BASE}; it goes into the served list as it stands.
constexpr const char* kApp =
    "<package type=\"application\" v=\"1.1\" file=\"{BASE}/releases/pkg/app.zip\"/>";
constexpr const char* kSupport =
    "<package type=\"support\" v=\"0\" file=\"{BASE}/releases/pkg/support.zip\"/>";

TEST_F(UpdateWorkerTest, ACheckWithNothingNewerKeepsNoListAndIsStamped) {
  Serve(std::string(kApp) + kSupport);
  // The installed entry has a device path and the served one an address. Only the last part,
  // app.zip, is compared, and 1.1 is not newer than 1.1.
  Installed("<package v=\"1.1\" file=\"\\Program Files\\app.zip\"/>");
  Worker worker;
  Listener listener;
  EXPECT_EQ(Check(worker, listener), 0);
  EXPECT_FALSE(worker.IsUpdateFound());
  EXPECT_FALSE(worker.IsUpdateFlagSet());
  // A package of version 0 is always fetched but is no update by itself.
  ASSERT_EQ(worker.GetNeededPackages().GetSize(), 1);
  EXPECT_EQ(Narrow(static_cast<const WCHAR*>(worker.GetNeededPackages().GetAt(0)->GetType())),
            "support");
  EXPECT_TRUE(fs::exists(m_data / "sysupd_ts"));
  EXPECT_TRUE(fs::exists(m_data / "sysupd_temp" / "mirevo_versions.xml"));
  // The whole list is compared, so an extra, missing or reordered call fails the case.
  EXPECT_EQ(listener.Calls(),
            (std::vector<std::string>{"progress 1/3", "text Checking for new versions.",
                                      "progress 2/3", "progress 3/3"}));
  // The log entry reads "found" although this check found no update, so it cannot be used to tell
  // whether there was one.
  EXPECT_NE(UsageLog().find(";;check system;;;found"), std::string::npos);
}

TEST_F(UpdateWorkerTest, PackagesAreComparedByFileNameAndVersion) {
  // Each installed list is held against the same server list, which offers app.zip in version 1.1.
  // In the last case 2.0 is not lower and is passed over, then 1.0 is, so the package counts as
  // new.
  const struct {
    std::string installed;
    bool found;
  } cases[] = {
      {"", true},  // no installed list: everything is new
      {"<package v=\"1.0\" file=\"app.zip\"/>", true},
      {"<package v=\"1.1\" file=\"app.zip\"/>", false},
      {"<package v=\"2\" file=\"http://x/app.zip\"/>", false},
      {"<package v=\"1.0\" file=\"App.zip\"/>", true},  // another name
      // The first entry with a lower version decides.
      {"<package v=\"2.0\" file=\"app.zip\"/><package v=\"1.0\" file=\"app.zip\"/>", true},
  };
  // The second entry has another element name and still counts, so entries are not chosen by their
  // name. Its version 0 makes it needed in every case.
  WriteHostFile(m_data / "server.xml", std::string("<mirevoversion>") +
                                           "<package v=\"1.1\" file=\"http://h/a/app.zip\"/>"
                                           "<!-- comments are skipped -->"
                                           "<other v=\"0\" file=\"http://h/b/notes.zip\"/>"
                                           "</mirevoversion>");
  for (const auto& c : cases) {
    // Removed first, so that the empty case runs without a file instead of with the list of the
    // case before.
    fs::remove(m_data / "mirevo_versions.xml");
    if (!c.installed.empty()) Installed(c.installed);
    // A new worker for each case, so no flag or needed package is carried over.
    Worker worker;
    EXPECT_EQ(worker.ComparePackages(u"\\Program Files\\Mirevo\\data\\server.xml"), 0);
    EXPECT_EQ(worker.IsUpdateFlagSet(), c.found) << c.installed;
    // notes.zip is needed each time because of its version 0, and app.zip joins it when it is new:
    // 2 or 1.
    EXPECT_EQ(worker.GetNeededPackages().GetSize(), c.found ? 2 : 1) << c.installed;
  }
  Worker worker;
  EXPECT_EQ(worker.ComparePackages(u"\\Program Files\\Mirevo\\data\\none.xml"), -1);
  // A readable file with another root element is refused with the same -1 as a missing one.
  WriteHostFile(m_data / "server.xml", "<versions/>");
  EXPECT_EQ(worker.ComparePackages(u"\\Program Files\\Mirevo\\data\\server.xml"), -1);
}

TEST_F(UpdateWorkerTest, AnUpdateStagesTheCheckedPackagesAndACatalogue) {
  Serve(std::string(kApp) + kSupport);
  Worker worker;
  Listener listener;
  // No installed list was written, so app.zip counts as new and the update has something to work
  // on.
  ASSERT_EQ(Check(worker, listener), 0);
  ASSERT_TRUE(worker.IsUpdateFound());

  // A listener of its own keeps the calls of the check out of the list compared below.
  Listener updating;
  // An empty function sends FetchCatalogue to the real download, which is why widgets.xml can be
  // compared with the server's copy further down.
  worker.fetch = nullptr;
  EXPECT_EQ(Update(worker, updating), 0);
  const fs::path staging = m_data / "sysupd_temp";
  EXPECT_EQ(ReadHostFile(staging / "Mirevo.exe"), "new main");
  EXPECT_EQ(ReadHostFile(staging / "support" / "help.txt"), "help");
  // The archive is deleted once it is unpacked, so it is not installed along with its contents.
  EXPECT_FALSE(fs::exists(staging / "app.zip"));
  EXPECT_EQ(ReadHostFile(staging / "data" / "widgets.xml"),
            ReadHostFile(m_content / "widgets.xml"));
  EXPECT_EQ(worker.fetches, 1);
  // The position ends at 3 of 4, reported twice. The end of the run is told by SyncComplete, not
  // by a full bar.
  EXPECT_EQ(updating.Calls(),
            (std::vector<std::string>{"progress 0/4", "text Downloading Update", "progress 1/4",
                                      "progress 2/4", "progress 3/4", "progress 3/4"}));
  // The lock was let go.
  EXPECT_EQ(CSyncFlag::GetInstance()->IsSyncLocked(), CSyncFlag::kFree);
  EXPECT_NE(UsageLog().find(";;update system;;;started"), std::string::npos);
  EXPECT_EQ(UsageLog().find(";;update system;;;failed"), std::string::npos);
}

TEST_F(UpdateWorkerTest, APackageIsStagedOnlyWhenItMatchesItsDigest) {
  // The same three digests run with and without the setting, and only the missing one changes its
  // result.
  for (const bool required : {false, true}) {
    // The served list is empty because these updates do not start from a check; each case writes
    // the checked list itself.
    Serve("", required ? "<RequireVerifiedUpdates>TRUE</RequireVerifiedUpdates>" : "");
    const std::string address = m_server->BaseUrl() + "releases/pkg/app.zip";
    {
      // The block ends the request before the file it wrote is hashed.
      HttpRequest request(nullptr);
      ASSERT_EQ(
          request.GetToFile(Wide(address).c_str(), u"\\Program Files\\Mirevo\\data\\probe.zip",
                            false, HttpRequest::kAcceptZip),
          HttpRequest::kOk);
    }
    CeString digest;
    // The content folder holds the package only as a folder, so the digest is taken from a
    // downloaded archive. This relies on the server sending the same bytes for the update's own
    // download.
    ASSERT_TRUE(system_update::FileSha256(u"\\Program Files\\Mirevo\\data\\probe.zip", digest));
    // 64 times "a" has the right length but is the wrong digest and fails in both rounds. An empty
    // text leaves the attribute out.
    const struct {
      std::string sha256;
      LONG result;
    } cases[] = {
        {std::string(64, 'a'), -1},
        {"", required ? -1 : 0},
        {Narrow(static_cast<const WCHAR*>(digest)), 0},
    };
    for (const auto& c : cases) {
      // Emptied for each case, as a Mirevo.exe staged by an earlier one would look like a success.
      fs::remove_all(m_data / "sysupd_temp");
      fs::create_directories(m_data / "sysupd_temp");
      // As a check leaves it when it found the update.
      WriteHostFile(m_data / "mirevo_versions_server.xml",
                    "<mirevoversion><package v=\"2\" file=\"" + address + "\"" +
                        (c.sha256.empty() ? "" : " sha256=\"" + c.sha256 + "\"") +
                        "/></mirevoversion>");
      // This worker has made no check, so what it downloads comes from the list file just written.
      Worker worker;
      Listener listener;
      EXPECT_EQ(Update(worker, listener), c.result) << c.sha256 << " required " << required;
      EXPECT_EQ(fs::exists(m_data / "sysupd_temp" / "Mirevo.exe"), c.result == 0);
      // The archive has to go when it is refused too, not only after unpacking.
      EXPECT_FALSE(fs::exists(m_data / "sysupd_temp" / "app.zip"));
    }
    m_server.reset();
  }
}

TEST_F(UpdateWorkerTest, AFailedDownloadEndsTheUpdateAndDropsTheOffer) {
  Serve(std::string(kApp) + kSupport);
  Worker worker;
  Listener listener;
  ASSERT_EQ(Check(worker, listener), 0);
  // One request for the package is answered with status 500. It is added after the check, which
  // has to succeed first.
  m_server->Faults().Add("GET /releases/pkg/app.zip error:upd-1:500 x1");
  EXPECT_EQ(Update(worker, listener), -1);
  // The packages come before the catalogue, so a failed one ends the run without a catalogue
  // request.
  EXPECT_EQ(worker.fetches, 0);
  // The check had found an update; after the failure a new check is needed before it is offered
  // again.
  EXPECT_FALSE(worker.IsUpdateFound());
  EXPECT_NE(UsageLog().find(";;update system;;;failed"), std::string::npos);
}

TEST_F(UpdateWorkerTest, AnUpdateWhileThisProgramHoldsTheLockEndsAtOnce) {
  Serve(kApp);
  // Taken by the test itself, so the worker meets a lock held within its own program.
  ASSERT_TRUE(CSyncFlag::GetInstance()->Lock());
  Worker worker;
  Listener listener;
  // 9998 tells this end apart from the -1 of a failed download, and the listener gets SyncComplete
  // without any text or progress before it.
  EXPECT_EQ(Update(worker, listener), 9998);
  EXPECT_TRUE(listener.Calls().empty());
  // The lock belongs to a shared instance, so it has to be free again for the cases that follow.
  CSyncFlag::GetInstance()->Unlock(false);
}

TEST_F(UpdateWorkerTest, ACancelledUpdateIsReportedCancelledAndFailed) {
  Serve(kApp);
  Worker worker;
  Listener listener;
  ASSERT_EQ(Check(worker, listener), 0);
  // Cancelling inside the catalogue download hits the same point in every run, after the packages.
  // The download itself reports 0, so the 9995 comes from the cancel alone.
  worker.fetch = [&](const CeString&) {
    worker.Cancel();
    return 0;
  };
  EXPECT_EQ(Update(worker, listener), 9995);
  const std::string log = UsageLog();
  EXPECT_NE(log.find(";;update system;;;canceled"), std::string::npos);
  // A cancelled update leaves two entries in the log, so counting failures also counts cancels.
  EXPECT_NE(log.find(";;update system;;;failed"), std::string::npos);
  EXPECT_NE(listener.Calls().back().find("text Cancelling Sync. Please wait..."),
            std::string::npos);
}

TEST_F(UpdateWorkerTest, OneRunAtATime) {
  Serve(kApp);
  Worker worker;
  Listener listener;
  ASSERT_EQ(Check(worker, listener), 0);
  // These four hold the run at a known point: the worker sets inFetch when it reaches the
  // catalogue and then waits for release. The lock guards both flags, and waiting gives it up so
  // that the test can set release.
  std::mutex lock;
  std::condition_variable changed;
  bool inFetch = false;
  bool release = false;
  worker.fetch = [&](const CeString&) {
    std::unique_lock<std::mutex> guard(lock);
    inFetch = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
    return 0;
  };
  // Started directly, because Update would wait for an end that comes only after release is set.
  ASSERT_EQ(worker.StartUpdate(&listener, 0), 0);
  {
    std::unique_lock<std::mutex> guard(lock);
    // From here the run is certainly under way, so the two starts below are refused for that
    // reason and not by chance of timing.
    changed.wait(guard, [&] { return inFetch; });
  }
  Listener second;
  EXPECT_EQ(worker.StartCheck(&second, 0), CSystemUpdateThread::kFailed);
  EXPECT_EQ(worker.StartUpdate(&second, 0), CSystemUpdateThread::kFailed);
  {
    std::lock_guard<std::mutex> guard(lock);
    // Set under the lock, so the worker cannot miss the change between testing the flag and going
    // to sleep.
    release = true;
  }
  changed.notify_all();
  EXPECT_EQ(listener.Wait(), 0);
  EXPECT_TRUE(second.Calls().empty());
  // SyncComplete may arrive before the worker counts as stopped. Without this wait the next start
  // could still be refused.
  EXPECT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  EXPECT_EQ(Check(worker, second), 0);
}

TEST_F(UpdateWorkerTest, AReleasedListenerHearsNoMoreOfItsRun) {
  Serve(kApp);
  Worker worker;
  Listener listener;
  ASSERT_EQ(Check(worker, listener), 0);
  std::mutex lock;
  std::condition_variable changed;
  bool inFetch = false;
  bool release = false;
  // Holds the run in the catalogue download in the same way as in the case before.
  worker.fetch = [&](const CeString&) {
    std::unique_lock<std::mutex> guard(lock);
    inFetch = true;
    changed.notify_all();
    changed.wait(guard, [&] { return release; });
    return 0;
  };
  Listener leaving;
  ASSERT_EQ(worker.StartUpdate(&leaving, 0), 0);
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return inFetch; });
  }
  // Counted while the worker is held in the download, so no call can slip in between the count and
  // the detach.
  const size_t heard = leaving.Calls().size();
  worker.DetachListener(&leaving);
  {
    std::lock_guard<std::mutex> guard(lock);
    release = true;
  }
  changed.notify_all();
  // The detached listener gets no SyncComplete, so waiting on it would time out; the end is seen
  // from the worker instead.
  EXPECT_TRUE(WaitUntil([&] { return !worker.IsRunning(); }));
  EXPECT_EQ(leaving.Calls().size(), heard);
  EXPECT_FALSE(leaving.Completed());
}

TEST_F(UpdateWorkerTest, TheStagingFolderIsTheDataFolders) {
  // Two folders of the same name, one below data and one in the product folder. Only the first is
  // emptied, and it still exists afterwards.
  WriteHostFile(m_data / "sysupd_temp" / "left.txt", "left");
  WriteHostFile(ProductHostPath() / "sysupd_temp" / "other.txt", "not the staging folder");
  CUpdateLauncher::GetInstance()->ClearStagingFolder();
  EXPECT_TRUE(fs::is_directory(m_data / "sysupd_temp"));
  EXPECT_FALSE(fs::exists(m_data / "sysupd_temp" / "left.txt"));
  EXPECT_TRUE(fs::exists(ProductHostPath() / "sysupd_temp" / "other.txt"));
}

TEST_F(UpdateWorkerTest, RestartingThroughTheInstallerClosesTheProgramEvenWithoutOne) {
  CUpdateLauncher::GetInstance()->RestartThroughInstaller();
  MSG message = {};
  // The quit message is in this thread's own queue. It is removed here so that no later case finds
  // it.
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  // Mirevo.exe exists but is the empty file from SetUpProduct, so there is nothing that can be
  // started.
  EXPECT_EQ(CUpdateLauncher::GetInstance()->LaunchMainProgram(), -1);
}

TEST_F(UpdateWorkerTest, TheInstallerStartsTheMainProgramAndTheMainProgramRestartsThroughIt) {
  // The helper takes the place of the empty Mirevo.exe. It records its own path and command line
  // under the Test key, which shows which file was started and how.
  InstallProgram(CHANNEL_HELPER_BINARY, "Mirevo.exe");
  EXPECT_EQ(CUpdateLauncher::GetInstance()->LaunchMainProgram(), 0);
  ASSERT_TRUE(WaitForTestValue(u"Helper", u"Started"));
  EXPECT_EQ(Narrow(GetTestString(u"Helper", u"Started")), "\\Program Files\\Mirevo\\Mirevo.exe");
  EXPECT_EQ(Narrow(GetTestString(u"Helper", u"CommandLine")), "launched_from_installer");

  const std::filesystem::path update = ProductHostPath() / "update";
  std::filesystem::create_directories(update);
  std::filesystem::copy_file(CHANNEL_HELPER_BINARY, update / "MvInstall.exe");
  RegistryKey product(kProductKeyPath, HKEY_CURRENT_USER);
  // Records the installer in the update folder as staged before the restart, which is then
  // expected to start that one and not a copy in the product folder.
  system_update::RecordStagedInstaller(product, true);
  // The first start left its values here. If they stayed, the wait below would return at once and
  // the old path would be read.
  RegistryKey(u"Software\\VeltraGroup\\Mirevo\\Test\\Helper\\", HKEY_CURRENT_USER).DeleteTree();
  CUpdateLauncher::GetInstance()->RestartThroughInstaller();
  ASSERT_TRUE(WaitForTestValue(u"Helper", u"Started"));
  EXPECT_EQ(Narrow(GetTestString(u"Helper", u"Started")),
            "\\Program Files\\Mirevo\\update\\MvInstall.exe");
  EXPECT_EQ(Narrow(GetTestString(u"Helper", u"CommandLine")), "restart_mirevo");
  MSG message = {};
  // Asks for WM_QUIT only, so other messages in the queue do not matter, and removes it for the
  // cases after this one.
  EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
