/*
 * Runs the ad refresh as a small state machine: PerformNextPhase does the one step that m_step
 * names, and a step moves m_step on only near its end, so a step that throws can be run again. The
 * downloaded package waits in m_response between the download and the unpack step. From then on
 * the content lies in the temporary folder of the ads folder's swap, which the move step reaches
 * again through Ads(). A recent refresh jumps from the download step straight to the finished one.
 */
#include "MvSyncSvc/supervisors/AdsSupervisor.h"

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/SyncSchedule.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "MvSyncSvc/http/URL.h"
#include "MvSyncSvc/supervisors/ObjectExchange.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "model/MirevoData.h"
#include "model/User.h"
#include "sync/AdsFolder.h"

namespace {

// Percentages reported to the engine, rising in the order of the steps; a run skipped because the
// last refresh is recent reports none of them.
constexpr int kProgressStarted = 10;
constexpr int kProgressDownloaded = 40;
constexpr int kProgressUnpacked = 70;
constexpr int kProgressSwapped = 85;
constexpr int kProgressDone = 100;

}  // namespace

// One response and one transaction serve the whole run. The factory and the data are kept as plain
// pointers, so both must outlive this object.
AdContentSyncSupervisor::AdContentSyncSupervisor(DWORD userId, MirevoData& data,
                                                 PlatformFactory& factory)
    : m_userId(userId),
      m_response(factory.CreateResponse()),
      m_transaction(factory.CreateTransaction()),
      m_factory(&factory),
      m_data(&data) {}

// Defined here because the header only declares HTTPResponse and HTTPTransaction, and unique_ptr
// needs the complete types to delete them.
AdContentSyncSupervisor::~AdContentSyncSupervisor() = default;

int AdContentSyncSupervisor::GetPhase() {
  switch (m_step) {
    case kStepDownload:
      return kPhaseNetwork;
    case kStepUnpack:
      return kPhaseUnpack;
    case kStepMove:
      return kPhasePlace;
    case kStepDone:
      return kPhaseFinished;
    default:
      return kPhaseNone;
  }
}

DWORD AdContentSyncSupervisor::GetPhaseTimeout() {
  switch (m_step) {
    case kStepDownload:
      return kDownloadPhaseMs;
    case kStepUnpack:
      return kUnpackPhaseMs;
    case kStepMove:
      return kMovePhaseMs;
    default:
      return 0;
  }
}

void AdContentSyncSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                               const CancelFlag* cancel) {
  Scoper scope("AdContentSyncSupervisor::PerformNextPhase()");
  switch (m_step) {
    case kStepDownload:
      DownloadAdZip(engine, objectId, cancel);
      break;
    case kStepUnpack:
      UnpackageAds(engine, objectId);
      break;
    case kStepMove:
      MoveAds(engine, objectId);
      break;
    default:
      break;
  }
}

void AdContentSyncSupervisor::Progress(SyncStates* engine, DWORD objectId, int percent) {
  Report(engine, percent, objectId);
}

AdsFolder AdContentSyncSupervisor::Ads() {
  std::u16string data;
  mvpath().GetDataDir(data);
  return AdsFolder(data);
}

bool AdContentSyncSupervisor::IsAdSyncRecent() {
  Scoper scope("AdContentSyncSupervisor::IsAdSyncRecent()");
  std::unique_ptr<RegistryKey> key = m_factory->CreateRegistryKey(kLastAdSyncKey);
  DWORD high = 0;
  DWORD low = 0;
  if (!key->GetDword(kTimeHighValue, &high) || !key->GetDword(kTimeLowValue, &low)) return false;
  // The two registry values are the halves of one 64-bit time: high 1 and low 5 give 4294967301.
  const ULONGLONG stored = (static_cast<ULONGLONG>(high) << 32) | low;
  // The signed cast turns a stored time that lies ahead into a negative age: one hour ahead gives
  // -36000000000, which is below the interval and so counts as recent.
  const auto age = static_cast<LONGLONG>(UtcFileTimeNow() - stored);
  return age <= kRefreshInterval;
}

void AdContentSyncSupervisor::MarkAdSync() {
  Scoper scope("AdContentSyncSupervisor::MarkAdSync()");
  // The clock is read once, so that both halves belong to the same moment.
  const ULONGLONG now = UtcFileTimeNow();
  std::unique_ptr<RegistryKey> key = m_factory->CreateRegistryKey(kLastAdSyncKey);
  key->SetDword(kTimeHighValue, static_cast<DWORD>(now >> 32));
  key->SetDword(kTimeLowValue, static_cast<DWORD>(now & 0xFFFFFFFFu));
  key->SetDword(kLoadPackageValue, 1);
}

void AdContentSyncSupervisor::DownloadAdZip(SyncStates* engine, DWORD objectId,
                                            const CancelFlag* cancel) {
  Scoper scope("AdContentSyncSupervisor::DownloadAdZip()");
  // A replacement that an ended program left half done is settled first.
  Ads().Recover();
  if (IsAdSyncRecent()) {
    // No request is made and m_response stays unused; PerformNextPhase does nothing from here on.
    m_step = kStepDone;
    return;
  }
  Progress(engine, objectId, kProgressStarted);

  // The server's user id as it gave it, which also names accounts whose id
  // does not fit an object id.
  DWORD userNumber = GetObjIDIndex(m_userId);
  // The index taken from m_userId is only the fallback; a stored user number other than 0 replaces
  // it.
  if (m_data != nullptr) {
    User user;
    m_data->GetUserWithID(0, user);
    if (user.GetUserNumber() != 0) userNumber = user.GetUserNumber();
  }
  if (userNumber == 0) {
    Scoper bad("AdContentSyncSupervisor::DownloadAdZip() bad user");
    throw MVException(MVERR_NO_OBJECT_ID, 0);
  }

  // Scheme, user information, host and port are the server's; the base
  // address's path stays in front of the package's name.
  URL address = MakeServerURL();
  // No slash is added before the name, so a base path has to end in one: "/api/" gives
  // "/api/ads.zip", and an empty path gives "/ads.zip".
  std::u16string path = address.GetPath().empty() ? u"/" : address.GetPath();
  path += u"ads.zip";
  std::u16string query;
  FormatString(query, u"user_id=%u", userNumber);
  address.SetPath(path.c_str());
  address.SetQuery(query.c_str());
  address.SetFragment(nullptr);
  std::unique_ptr<HTTPRequest> request = m_factory->CreateRequest();
  request->SetURL(address);
  request->SetMethod(u"GET");

  m_transaction->Start(*request, cancel);
  m_transaction->FillResponse(*m_response, cancel);
  CheckForErrors(*m_response);
  // A package shorter or longer than announced is refused here, before anything is unpacked.
  CheckBodyComplete(*m_response);
  Progress(engine, objectId, kProgressDownloaded);
  m_step = kStepUnpack;
}

void AdContentSyncSupervisor::UnpackageAds(SyncStates* engine, DWORD objectId) {
  Scoper scope("AdContentSyncSupervisor::UnpackageAds()");
  AdsFolder ads = Ads();
  FolderSwap& swap = ads.GetSwap();
  m_tempFolder = swap.GetTemp();
  try {
    // Files of a cut-off earlier run must not join the new package.
    swap.PrepareTemp();
    m_response->GetBody().Unpackage(m_tempFolder.c_str());
  } catch (const MVException&) {
    // The half-filled folder is dropped and the ads in use are not touched. m_step still names the
    // unpack step.
    swap.DiscardTemp();
    throw;
  }
  Progress(engine, objectId, kProgressUnpacked);
  m_step = kStepMove;
}

void AdContentSyncSupervisor::MoveAds(SyncStates* engine, DWORD objectId) {
  Scoper scope("AdContentSyncSupervisor::MoveAds()");
  AdsFolder ads = Ads();
  Progress(engine, objectId, kProgressSwapped);
  try {
    ads.GetSwap().Swap();
  } catch (const MVException& e) {
    LogException(
        u"Sync--> AdContentSyncSupervisor::MoveAds() failed to move temp into root "
        u"path; the old ads stay.",
        e);
    throw MVException(e.GetCode(), e.GetSysError());
  }
  // The new ads are already in place at this point, so a failure to record the refresh does not
  // fail the step: it ends as finished, but 100 percent is not reported.
  bool marked = true;
  try {
    MarkAdSync();
  } catch (const MVException& e) {
    LogException(u"Sync--> AdContentSyncSupervisor::MoveAds() failed to record the refresh", e);
    marked = false;
  }
  if (marked) Progress(engine, objectId, kProgressDone);
  m_step = kStepDone;
}
