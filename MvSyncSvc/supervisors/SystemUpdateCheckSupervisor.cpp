/*
 * Runs the update check as a single step: it sends the installed component versions as a query,
 * judges the answer, stores a new release list if there is one, and records in the registry
 * whether an update is available. DoPhaseHTTP does the whole exchange and calls KeepList for any
 * accepted answer other than 304. The response and the product key are members that DoPhaseHTTP
 * fills and KeepList then reads, so KeepList depends on being called from there.
 */
#include "MvSyncSvc/supervisors/SystemUpdateCheckSupervisor.h"

#include <vector>

#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "MvSyncSvc/http/URL.h"
#include "MvSyncSvc/supervisors/ReleaseList.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "sync/FolderSwap.h"
#include "sync/system_update.h"

namespace {

constexpr int kStatusNotModified = 304;
constexpr int kStatusFirstSuccess = 200;

}  // namespace

// The factory is kept as a plain pointer and not owned, so it must outlive the supervisor.
SystemUpdateCheckSupervisor::SystemUpdateCheckSupervisor(PlatformFactory& factory)
    : m_factory(&factory), m_updateFolder(UpdateFolder()) {}

SystemUpdateCheckSupervisor::~SystemUpdateCheckSupervisor() = default;

std::u16string SystemUpdateCheckSupervisor::UpdateFolder() {
  std::u16string folder;
  mvpath().GetUpdateDir(folder);
  return folder;
}

int SystemUpdateCheckSupervisor::GetPhase() {
  switch (m_step) {
    case kStepCheck:
      return kPhaseNetwork;
    case kStepDone:
      return kPhaseFinished;
    default:
      return kPhaseNone;
  }
}

void SystemUpdateCheckSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                                   const CancelFlag* cancel) {
  Scoper scope("SystemUpdateCheckSupervisor::PerformNextPhase()");
  // Once the step is kStepDone, a further call does nothing.
  if (m_step == kStepCheck) DoPhaseHTTP(engine, objectId, cancel);
}

void SystemUpdateCheckSupervisor::Progress(SyncStates* engine, DWORD objectId, int percent) {
  Report(engine, percent, objectId);
}

std::u16string SystemUpdateCheckSupervisor::GetVersionsQuery() {
  Scoper scope("SystemUpdateCheckSupervisor::GetVersionsQuery()");
  m_versionsKey = m_factory->CreateRegistryKey(system_update::kVersionsKeyPath);
  std::vector<std::u16string> names;
  m_versionsKey->EnumValues(names);
  std::u16string query;
  for (const std::u16string& name : names) {
    std::u16string version;
    m_versionsKey->GetString(name.c_str(), version);
    // Each pair ends in "&", the last one too: values A=1 and B=2 give "A=1&B=2&".
    query += name + u"=" + version + u"&";
  }
  return query;
}

void SystemUpdateCheckSupervisor::DoPhaseHTTP(SyncStates* engine, DWORD objectId,
                                              const CancelFlag* cancel) {
  Scoper scope("SystemUpdateCheckSupervisor::DoPhaseHTTP()");
  // A staging that an ended service left half swapped is settled before the
  // folder is used.
  FolderSwap(m_updateFolder.c_str()).Recover();
  MVFileWin::CreateDirectory(m_updateFolder.c_str());
  // Every attempt gets fresh objects, so a repeated step does not reuse a half-filled response.
  m_transaction = m_factory->CreateTransaction();
  m_response = m_factory->CreateResponse();
  m_request = m_factory->CreateRequest();

  const std::u16string query = GetVersionsQuery();
  URL address = MakeServerURL();
  address.SetQuery(query.c_str());
  address.SetPath(u"/releases/system_update");
  address.SetFragment(nullptr);
  m_request->SetURL(address);
  m_request->SetHost(address.GetHost().c_str());
  m_request->SetMethod(u"GET");
  m_request->GetHeaders().Add(u"Accept", u"application/xml");

  m_transaction->Start(*m_request, cancel);
  Progress(engine, objectId, 50);
  m_transaction->FillResponse(*m_response, cancel);
  // Raises for 400 and above; the next check rejects anything below 200, which leaves 200 to 399,
  // including 304, to go on.
  CheckForErrors(*m_response);
  const LONG status = m_response->GetCode();
  if (status < kStatusFirstSuccess) throw MVException(MVERR_HTTP_STATUS, status);
  // Must be set before KeepList, which reads the staged state through this key.
  m_productKey = m_factory->CreateRegistryKey(kProductKey);
  if (status != kStatusNotModified) KeepList();
  // Reached only after the answer was accepted and KeepList, if called, returned. An exception
  // before this leaves the step at kStepCheck, so calling again repeats the whole exchange.
  m_step = kStepDone;
  Progress(engine, objectId, 100);
  // The flag follows the status alone: 304 passes false, and any other accepted answer passes
  // true, even when KeepList left a staged update's list in place.
  system_update::SetUpdateAvailable(*m_productKey, status != kStatusNotModified);
}

void SystemUpdateCheckSupervisor::KeepList() {
  Scoper scope("SystemUpdateCheckSupervisor::KeepList()");
  // Only a release list replaces the list (MVException 57 or 58 otherwise).
  std::vector<ReleasePackage> packages;
  // Parsed only to validate the body; the packages are not used further. Running it first means a
  // malformed answer raises even while an update is staged.
  ParseReleaseList(m_response->GetBodyText(), packages);
  // A staged update's list names what the installer records: it stays
  // with the packages it describes until they are installed.
  if (system_update::IsUpdateStaged(*m_productKey)) {
    TraceLog::Log(u"Sync--> SystemUpdateCheckSupervisor: the staged update keeps its list", 2);
    return;
  }
  std::u16string list = m_updateFolder;
  MVFileWin::AppendToPath(list, system_update::kVersionsFile);
  // The copy replaces the list in one step.
  m_response->CopyBody(list.c_str());
}
