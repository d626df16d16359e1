/*
 * Carries a system update from the release list to the staged folder, driven by m_step across
 * repeated PerformNextPhase calls. The first fetch call also prepares: it checks the registry
 * flag, settles the folder and parses the list. Each successful fetch then checks one package and
 * moves its response into m_fetched. Once the list is used up, one unpack call turns those
 * responses into a staged folder and updates the registry flags. m_allVerified gathers the digest
 * results during fetching and is written to the registry at the end, so unpacking has to follow
 * fetching on the same object.
 */
#include "MvSyncSvc/supervisors/SystemUpdateSupervisor.h"

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/URL.h"
#include "MvSyncSvc/supervisors/SystemUpdateCheckSupervisor.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "model/StateFile.h"
#include "server/LogMasking.h"
#include "sync/FolderSwap.h"
#include "sync/system_update.h"

namespace {

// Fetching climbs from 10 by up to 40, unpacking adds up to 40 more, and the finished step jumps
// to 100 whatever rounding left out.
constexpr int kProgressStarted = 10;
constexpr int kProgressDone = 100;

std::u16string Widened(const std::string& text) {
  std::u16string wide;
  NarrowToWide(wide, text.c_str());
  return wide;
}

// Copies name from one folder to another when it is there.
void CarryOver(const std::u16string& from, const std::u16string& to, const WCHAR* name) {
  std::u16string source = from;
  MVFileWin::AppendToPath(source, name);
  if (!statefile::Exists(source.c_str())) return;
  std::u16string target = to;
  MVFileWin::AppendToPath(target, name);
  MVFileWin::CopyFile(source.c_str(), target.c_str());
}

}  // namespace

// The factory is kept as a plain pointer, so it must outlive this object.
SystemUpdateSupervisor::SystemUpdateSupervisor(PlatformFactory& factory)
    : m_factory(&factory), m_updateFolder(SystemUpdateCheckSupervisor::UpdateFolder()) {
  MVFileWin::CreateDirectory(m_updateFolder.c_str());
}

SystemUpdateSupervisor::~SystemUpdateSupervisor() = default;

// Derived from m_step alone, so a step change made inside a phase method shows up at the next
// query.
int SystemUpdateSupervisor::GetPhase() {
  switch (m_step) {
    case kStepFetch:
      return kPhaseNetwork;
    case kStepUnpack:
      return kPhasePlace;
    case kStepDone:
      return kPhaseFinished;
    default:
      return kPhaseNone;
  }
}

// One call does one step's work. A fetch call that handles the last package only moves m_step on,
// leaving the unpacking to the following call. In the finished step the call does nothing.
void SystemUpdateSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                              const CancelFlag* cancel) {
  Scoper scope("SystemUpdateSupervisor::PerformNextPhase()");
  if (m_step == kStepFetch) {
    DoPhaseGetPackages(engine, objectId, cancel);
  } else if (m_step == kStepUnpack) {
    DoPhaseUnpackage(engine, objectId);
  }
}

// The percentage is remembered as well as reported, because the phase methods compute the next
// value by adding m_increment to it.
void SystemUpdateSupervisor::Progress(SyncStates* engine, DWORD objectId, int percent) {
  m_progress = percent;
  Report(engine, percent, objectId);
}

// Cleared first, so that parsing a second time replaces the list rather than adding to it.
void SystemUpdateSupervisor::ParseVersionsXML(const char* text) {
  m_packages.clear();
  ParseReleaseList(text, m_packages);
}

void SystemUpdateSupervisor::DoPhaseGetPackages(SyncStates* engine, DWORD objectId,
                                                const CancelFlag* cancel) {
  Scoper scope("SystemUpdateSupervisor::DoPhaseGetPackages()");
  // Preparation happens once for the whole download. m_prepared is set as its last act, so an
  // exception on the way makes the next call prepare again from the start.
  if (!m_prepared) {
    m_productKey = m_factory->CreateRegistryKey(SystemUpdateCheckSupervisor::kProductKey);
    // With no update announced, the supervisor finishes at 100 percent without reading the list or
    // opening a connection.
    if (!system_update::IsUpdateAvailable(*m_productKey)) {
      m_step = kStepDone;
      Progress(engine, objectId, kProgressDone);
      return;
    }
    // An update folder that an ended staging left half swapped is settled
    // before the list is read from it.
    FolderSwap(m_updateFolder.c_str()).Recover();
    MVFileWin::CreateDirectory(m_updateFolder.c_str());
    std::u16string list = m_updateFolder;
    MVFileWin::AppendToPath(list, system_update::kVersionsFile);
    m_versionsFile = m_factory->CreateFile(list.c_str());
    const std::string text = m_versionsFile->ToString();
    // Closed at once: an open file keeps the folder from being swapped.
    m_versionsFile.reset();
    ParseVersionsXML(text.c_str());
    // An empty list also ends the work here, which keeps the division for m_increment below from
    // dividing by zero.
    if (m_packages.empty()) {
      m_step = kStepDone;
      Progress(engine, objectId, kProgressDone);
      return;
    }
    Progress(engine, objectId, kProgressStarted);
    // Integer division, so the span may not be filled: 3 packages give 40 / 3 = 13, and progress
    // goes 10, 23, 36, 49. With more than 40 packages the increment is 0 and the percentage stands
    // still.
    m_increment = kFetchProgressSpan / static_cast<int>(m_packages.size());
    m_transaction = m_factory->CreateTransaction();
    m_cursor = 0;
    m_prepared = true;
  }

  // Guards the index below if this public method is called again after the last package.
  if (m_cursor >= m_packages.size()) {
    m_step = kStepUnpack;
    return;
  }
  const ReleasePackage& package = m_packages[m_cursor];
  m_response = m_factory->CreateResponse();
  // A request of its own for each package: no part of one address may
  // carry over to the next.
  m_request = m_factory->CreateRequest();
  m_request->SetURL(URL(package.url.c_str()));
  m_request->SetMethod(u"GET");

  // The address can carry a user name and password, so only the masked form goes to the log, here
  // and after the download.
  const std::u16string shown = MaskUrlCredentials(m_request->GetURLText().c_str());
  std::u16string line;
  TraceLog::Log(FormatString(line,
                             u"Sync--> SystemUpdateSupervisor::DoPhaseGetPackages(): Getting "
                             u"'%s'.",
                             shown.c_str()),
                2);
  m_transaction->Start(*m_request, cancel);
  m_transaction->FillResponse(*m_response, cancel);
  TraceLog::Log(FormatString(line,
                             u"Sync--> SystemUpdateSupervisor::DoPhaseGetPackages(): Got '%s', "
                             u"with code '%d'.",
                             shown.c_str(), m_response->GetCode()),
                2);
  CheckForErrors(*m_response);
  const LONG status = m_response->GetCode();
  // CheckForErrors has had its say by now; whatever it let through must still be a 2xx code, since
  // any other answer has no package to stage. m_cursor has not moved, so another call asks for the
  // same package again.
  if (status < 200 || status > 299) {
    m_response.reset();
    throw MVException(MVERR_HTTP_STATUS, status);
  }
  // Checked before it is stored: a refused package throws here and does not reach m_fetched, the
  // list StageInto unpacks from.
  VerifyPackage(package, *m_response);
  // Ownership passes to m_fetched, which keeps the body alive until unpacking; m_response is null
  // afterwards.
  m_fetched.push_back(std::move(m_response));
  ++m_cursor;
  Progress(engine, objectId, m_progress + m_increment);
  if (m_cursor >= m_packages.size()) m_step = kStepUnpack;
}

void SystemUpdateSupervisor::VerifyPackage(const ReleasePackage& package, HTTPResponse& response) {
  Scoper scope("SystemUpdateSupervisor::VerifyPackage()");
  const std::u16string digest = Widened(package.sha256);
  // The body is read by path, which takes its file closed for a moment.
  MVFile& body = response.GetBody();
  body.Close();
  const bool accepted = system_update::CheckPackage(
      body.GetPath(), digest.c_str(), CAppSettings::Instance()->GetRequireVerifiedUpdates());
  // Reopened before the result is looked at, so an accepted body is ready for unpacking later.
  body.Reopen();
  if (!accepted) {
    std::u16string line;
    TraceLog::Log(FormatString(line, u"Sync--> SystemUpdateSupervisor: refusing '%s'",
                               MaskUrlCredentials(Widened(package.url).c_str()).c_str()),
                  1);
    throw MVException(MVERR_UNPACK, ERROR_INVALID_DATA);
  }
  // Reached for accepted packages only. One package without a digest is enough to mark the whole
  // update unverified, since nothing in these methods sets the flag back to true.
  if (digest.empty()) m_allVerified = false;
}

// Fills a folder that is not yet the live one. Progress continues from where fetching stopped:
// after 3 packages at 49, the steps are 62, 75 and 88.
void SystemUpdateSupervisor::StageInto(const std::u16string& folder, SyncStates* engine,
                                       DWORD objectId) {
  // The list and the installer of an earlier staging go with the new one;
  // nothing else of it does.
  CarryOver(m_updateFolder, folder, system_update::kVersionsFile);
  CarryOver(m_updateFolder, folder, system_update::kInstallerProgram);
  for (const std::unique_ptr<HTTPResponse>& package : m_fetched) {
    package->GetBody().Unpackage(folder.c_str());
    Progress(engine, objectId, m_progress + m_increment);
  }
}

// Everything that can fail while files are written happens in the temporary folder; the live one
// is touched by the swap alone, and the registry only after that.
void SystemUpdateSupervisor::DoPhaseUnpackage(SyncStates* engine, DWORD objectId) {
  Scoper scope("SystemUpdateSupervisor::DoPhaseUnpackage()");
  // The divisor may be 0 when this public method is called without a fetch before it.
  if (!m_fetched.empty()) {
    m_increment = kUnpackProgressSpan / static_cast<int>(m_fetched.size());
  }
  FolderSwap swap(m_updateFolder.c_str());
  try {
    swap.PrepareTemp();
    StageInto(swap.GetTemp(), engine, objectId);
    swap.Swap();
  } catch (const MVException& e) {
    // The update folder, with an update staged earlier, and the flags stay
    // as they were: they still describe each other.
    LogException(u"Sync--> SystemUpdateSupervisor::DoPhaseUnpackage() staging failed", e);
    swap.DiscardTemp();
    // Thrown anew with the same two codes, so the caller sees the original failure. m_step stays
    // at unpack and m_fetched is kept, so a later call stages again without downloading.
    throw MVException(e.GetCode(), e.GetSysError());
  }
  Progress(engine, objectId, kProgressDone);
  // The key is normally left over from the fetch step; it is created here for a call that did not
  // go through it.
  if (!m_productKey) {
    m_productKey = m_factory->CreateRegistryKey(SystemUpdateCheckSupervisor::kProductKey);
  }
  // The installer starts the staged copy of itself only when it came from
  // verified packages.
  system_update::RecordStagedInstaller(*m_productKey, m_allVerified);
  // Both flags change after the swap, so a staging that fails leaves the update announced as
  // available and not as staged.
  system_update::SetUpdateAvailable(*m_productKey, false);
  system_update::SetUpdateStaged(*m_productKey, true);
  m_step = kStepDone;
}
