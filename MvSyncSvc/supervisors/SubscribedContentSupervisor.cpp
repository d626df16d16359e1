/*
 * Brings one widget's content up to date in up to three working steps: request, content and swap.
 * An archived widget arrives as one zip that is unpacked and swapped in; any other arrives as an
 * XML manifest, whose files are fetched one per call and then laid over a copy of the current
 * folder. DoPhaseHTTP has to run first, since it loads the subscription and the ETag cache that
 * the later steps use. New content is built in the swap's temporary folder and reaches the
 * widget's folder only through the swap.
 */
#include "MvSyncSvc/supervisors/SubscribedContentSupervisor.h"

#include <algorithm>

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/http/ETagCache.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "MvSyncSvc/http/URL.h"
#include "MvSyncSvc/supervisors/InsertSyncTime.h"
#include "MvSyncSvc/supervisors/ObjectExchange.h"
#include "MvSyncSvc/supervisors/WidgetManifest.h"
#include "core/CUnzipper.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/MirevoData.h"
#include "model/StateFile.h"
#include "model/User.h"
#include "server/LogMasking.h"
#include "sync/FolderSwap.h"

namespace {

constexpr int kStatusNotModified = 304;
constexpr int kStatusFirstSuccess = 200;
constexpr int kProgressRequested = 20;
constexpr int kProgressUnpacked = 80;
constexpr int kProgressDone = 100;

// Widens a manifest's 8-bit text byte by byte, and gives its separators the
// device's form.
std::u16string DevicePath(const std::string& relative) {
  std::u16string path;
  NarrowToWide(path, relative.c_str());
  // A manifest path such as "img/a.png" becomes "img\a.png".
  std::replace(path.begin(), path.end(), u'/', u'\\');
  return path;
}

// A page that cannot be stamped costs only its date: the false result is ignored and an
// MVException is logged, so the content itself still goes in place.
void StampSyncTime(const std::u16string& folder) {
  try {
    InsertSyncTime(folder.c_str());
  } catch (const MVException& e) {
    LogException(
        u"Sync--> SubscribedContentSupervisor::DoPhaseFileMove() exception inserting "
        u"sync time",
        e);
  }
}

}  // namespace

// The factory and the data are kept as plain pointers and must outlive this object.
SubscribedContentSupervisor::SubscribedContentSupervisor(DWORD subscriptionId, MirevoData& data,
                                                         PlatformFactory& factory)
    : m_transaction(factory.CreateTransaction()),
      m_factory(&factory),
      m_data(&data),
      m_subscriptionId(subscriptionId) {}

SubscribedContentSupervisor::~SubscribedContentSupervisor() = default;

int SubscribedContentSupervisor::GetPhase() {
  switch (GetStep()) {
    case kStepRequest:
      return kPhaseNetwork;
    case kStepContent:
      // The content step unpacks for an archived widget and goes to the network for any other.
      // m_archived is settled by the request step, so it is known by now.
      return m_archived ? kPhaseUnpack : kPhaseNetwork;
    case kStepSwap:
      return kPhasePlace;
    case kStepDone:
      return kPhaseFinished;
    default:
      return kPhaseNone;
  }
}

// Every step but the swap gets the long limit, the finished one included.
DWORD SubscribedContentSupervisor::GetPhaseTimeout() {
  return GetStep() == kStepSwap ? kSwapPhaseMs : kLongPhaseMs;
}

void SubscribedContentSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                                   const CancelFlag* cancel) {
  Scoper scope("SubscribedContentSupervisor::PerformNextPhase()");
  switch (GetStep()) {
    case kStepRequest:
      DoPhaseHTTP(engine, objectId, cancel);
      break;
    case kStepContent:
      if (m_archived) {
        DoPhaseUnpackage(engine, objectId);
      } else {
        // This step can take many calls: DoPhaseGetFiles fetches at most one file per call and
        // moves to the swap step only when its list is used up.
        DoPhaseGetFiles(engine, objectId, cancel);
      }
      break;
    case kStepSwap:
      if (m_archived) {
        DoPhaseSwapFolders(engine, objectId);
      } else {
        DoPhaseMoveFiles(engine, objectId);
      }
      break;
    default:
      break;
  }
}

// Gathers what the addresses are built from. Numbers that come out as 0 are not judged here but in
// DoPhaseHTTP, which refuses them before a request is made.
void SubscribedContentSupervisor::GetSubscription() {
  Scoper scope("SubscribedContentSupervisor::GetSubscription()");
  m_subscription = m_data->GetSubscriptionWithID(m_subscriptionId);
  m_widgetNumber = GetObjIDIndex(m_subscription.GetWidgetID());
  // The account's profile number as the server gave it, which names the
  // profile in the address even where an object id could not hold it.
  User user;
  m_data->GetUserWithID(0, user);
  m_profileNumber = user.GetProfileNumber();
  m_archived = m_subscription.IsWidgetArchived();
}

std::u16string SubscribedContentSupervisor::WidgetFolder() const {
  return std::u16string(static_cast<const WCHAR*>(m_subscription.GetFolder()));
}

// The value is also kept in m_progress, because the file-by-file steps add their share to the last
// one reported.
void SubscribedContentSupervisor::Progress(SyncStates* engine, DWORD objectId, int percent) {
  m_progress = percent;
  Report(engine, percent, objectId);
}

// Sends the request and fills m_response, which the caller must have created. gettingFormat has to
// take one text, gotFormat a text and then a number. On a normal return the status is one that
// CheckForErrors let pass and is at least 200; 304 is left for the caller to handle.
void SubscribedContentSupervisor::Exchange(HTTPRequest& request, const CancelFlag* cancel,
                                           const WCHAR* gettingFormat, const WCHAR* gotFormat) {
  // Logged addresses never show the user information's password.
  const std::u16string shown = MaskUrlCredentials(request.GetURLText().c_str());
  std::u16string line;
  TraceLog::Log(FormatString(line, gettingFormat, shown.c_str()), 2);
  m_transaction->Start(request, cancel);
  m_transaction->FillResponse(*m_response, cancel);
  TraceLog::Log(FormatString(line, gotFormat, shown.c_str(), m_response->GetCode()), 2);
  CheckCancel(cancel);
  CheckForErrors(*m_response);
  if (m_response->GetCode() < kStatusFirstSuccess) {
    throw MVException(MVERR_HTTP_STATUS, m_response->GetCode());
  }
  // A file cut short would be put in place as it is; a package or manifest
  // cut short fails to read anyway, but says so sooner here.
  if (m_response->GetCode() != kStatusNotModified) CheckBodyComplete(*m_response);
}

void SubscribedContentSupervisor::RememberETag(HTTPResponse& response,
                                               const std::u16string& address) {
  const std::u16string etag = response.GetHeaders().Get(u"ETag");
  // An answer without an ETag leaves the address's earlier entry alone.
  if (!etag.empty()) m_etagCache->Store(address, etag);
}

void SubscribedContentSupervisor::DoPhaseHTTP(SyncStates* engine, DWORD objectId,
                                              const CancelFlag* cancel) {
  Scoper scope("SubscribedContentSupervisor::DoPhaseHTTP()");
  // Must come first: the folder, the widget and profile numbers and the choice between zip and
  // manifest all come from it.
  GetSubscription();

  // A swap that an ended service left half done is settled first, so that
  // the old content is back before anything is read from it.
  const std::u16string folder = WidgetFolder();
  FolderSwap(folder.c_str()).Recover();
  // Nothing is made in the live folder: a widget's folder appears only when
  // its first content is swapped in whole. Without one, nothing is cached.
  std::u16string cachePath = folder;
  MVFileWin::AppendToPath(cachePath, ETagCache::kFileName);
  if (statefile::Exists(cachePath.c_str())) {
    // Closed again at once: an open file would keep the folder from moving.
    std::unique_ptr<MVFileWin> cacheFile = m_factory->CreateFile(cachePath.c_str());
    m_etagCache = m_factory->CreateETagCache(*cacheFile);
  } else {
    m_etagCache = m_factory->CreateETagCache();
  }

  std::u16string path;
  std::u16string query;
  if (m_archived) {
    if (m_widgetNumber == 0) {
      Scoper bad("SubscribedContentSupervisor::DoPhaseHTTP() bad widget1");
      throw MVException(MVERR_NO_OBJECT_ID, 0);
    }
    FormatString(path, u"/widgets/%u.zip", m_widgetNumber);
  } else {
    if (m_widgetNumber == 0) {
      Scoper bad("SubscribedContentSupervisor::DoPhaseHTTP() bad widget2");
      throw MVException(MVERR_NO_OBJECT_ID, 0);
    }
    if (m_profileNumber == 0) {
      Scoper bad("SubscribedContentSupervisor::DoPhaseHTTP() bad profile");
      throw MVException(MVERR_NO_OBJECT_ID, 0);
    }
    FormatString(path, u"/widgets/%u.xml", m_widgetNumber);
    FormatString(query, u"profile_id=%u", m_profileNumber);
  }

  m_response = m_factory->CreateResponse();
  URL address = MakeServerURL();
  // The path replaces the base address's own. Widget 12 for profile 7 gives "/widgets/12.xml" with
  // the query "profile_id=7"; archived, it gives "/widgets/12.zip" and the empty query clears any
  // the base address had.
  address.SetPath(path.c_str());
  address.SetQuery(query.c_str());
  address.SetFragment(nullptr);
  std::unique_ptr<HTTPRequest> request = m_factory->CreateRequest();
  request->SetURL(address);
  request->SetMethod(u"GET");
  // Remembered for DoPhaseGetFiles, which holds the manifest's files to the same protection.
  m_secure = request->IsSecure();
  // The same text is the key for the lookup here and for the store at the end; two different
  // spellings would never find each other.
  const std::u16string fullAddress = request->GetURLText();
  const std::u16string etag = m_etagCache->Lookup(fullAddress);
  if (!etag.empty()) request->GetHeaders().Add(u"If-None-Match", etag);

  CheckCancel(cancel);
  Exchange(*request, cancel, u"Sync--> SubscribedContentSupervisor::DoPhaseHTTP(): Getting '%s'.",
           u"Sync--> SubscribedContentSupervisor::DoPhaseHTTP(): Got '%s', with code '%d'.");

  if (m_response->GetCode() != kStatusNotModified) {
    SetPhase(kStepContent);
    Progress(engine, objectId, kProgressRequested);
  } else {
    // Unchanged content skips the content and swap steps; only the date on the start page is
    // renewed, directly in the widget's folder.
    if (FolderSwap::Exists(folder)) StampSyncTime(folder);
    SetPhase(kStepDone);
    Progress(engine, objectId, kProgressDone);
  }
  // The new ETag reaches the disk only when FinishFolder saves the cache along with the new
  // content. A run that fails before its swap therefore leaves the old cache file, and the next
  // one does not claim to hold content that was never put in place.
  RememberETag(*m_response, fullAddress);
}

void SubscribedContentSupervisor::DoPhaseUnpackage(SyncStates* engine, DWORD objectId) {
  Scoper scope("SubscribedContentSupervisor::DoPhaseUnpackage()");
  FolderSwap swap(WidgetFolder().c_str());
  m_tempFolder = swap.GetTemp();
  try {
    // Whatever an earlier, cut-off run left there would be mixed into the
    // package otherwise.
    swap.PrepareTemp();
    m_response->GetBody().Unpackage(m_tempFolder.c_str());
  } catch (const MVException& e) {
    LogException(
        u"Sync--> SubscribedContentSupervisor::DoPhaseUnpackage():: Failed to "
        u"unpackage.",
        e);
    // The widget's folder has not been touched yet, so dropping the temporary one is all the
    // cleanup needed. The step stays at the content step.
    swap.DiscardTemp();
    throw MVException(e.GetCode(), e.GetSysError());
  }
  SetPhase(kStepSwap);
  Progress(engine, objectId, kProgressUnpacked);
}

void SubscribedContentSupervisor::DoPhaseSwapFolders(SyncStates* engine, DWORD objectId) {
  Scoper scope("SubscribedContentSupervisor::DoPhaseSwapFolders()");
  FolderSwap swap(WidgetFolder().c_str());
  // A FolderSwap for the same widget folder names the same temporary folder that DoPhaseUnpackage
  // filled. The stamp and the ETag cache go in before the swap, so that they appear together with
  // the content.
  FinishFolder(swap.GetTemp());
  Progress(engine, objectId, kProgressUnpacked);
  try {
    swap.Swap();
  } catch (const MVException& e) {
    LogException(
        u"Sync--> SubScribedContentSupervisor::DoPhaseSwapFolders() failed to put the "
        u"new content in place; the old content stays.",
        e);
    throw MVException(e.GetCode(), e.GetSysError());
  }
  Progress(engine, objectId, kProgressDone);
  SetPhase(kStepDone);
}

void SubscribedContentSupervisor::DoPhaseGetFiles(SyncStates* engine, DWORD objectId,
                                                  const CancelFlag* cancel) {
  Scoper scope("SubscribedContentSupervisor::DoPhaseGetFiles()");
  // The first call builds the list and goes on to fetch its first file. With two files to fetch,
  // the second call gets the other one and the third only moves on to the swap step.
  if (!m_fetchListBuilt) {
    std::vector<FileEntry> manifest;
    ParseXMLManifest(m_response->GetBodyText(), manifest);
    // The manifest's text belongs to this response, so it is released only after parsing; from
    // here on m_response carries one file at a time.
    m_response.reset();
    std::vector<FileEntry> local;
    m_subscription.GetFileList(local);
    // Files the widget already holds in matching form drop out and are not requested at all.
    RemoveMatchingEntries(manifest, local);
    m_fetchList = std::move(manifest);
    m_cursor = 0;
    m_fetchListBuilt = true;
  }
  if (m_cursor >= m_fetchList.size()) {
    SetPhase(kStepSwap);
    return;
  }
  const int increment = m_fetchList.empty()
                            ? kFilesProgressSpan
                            : kFilesProgressSpan / static_cast<int>(m_fetchList.size());

  std::unique_ptr<HTTPRequest> request = m_factory->CreateRequest();
  request->SetURL(URL(m_fetchList[m_cursor].GetFirst().c_str()));
  request->SetMethod(u"GET");
  // The files of a manifest that came over https come over https too: a
  // file fetched in clear could be changed on its way.
  if (m_secure && !request->IsSecure()) {
    std::u16string line;
    TraceLog::Log(
        FormatString(line,
                     u"Sync--> SubscribedContentSupervisor::DoPhaseGetFiles(): refusing '%s' "
                     u"without TLS.",
                     MaskUrlCredentials(request->GetURLText().c_str()).c_str()),
        1);
    throw MVException(MVERR_URL_CANONICALIZE, 0);
  }
  m_response = m_factory->CreateResponse();
  const std::u16string fullAddress = request->GetURLText();
  const std::u16string etag = m_etagCache->Lookup(fullAddress);
  if (!etag.empty()) request->GetHeaders().Add(u"If-None-Match", etag);

  Exchange(*request, cancel,
           u"Sync--> SubscribedContentSupervisor::DoPhaseGetFiles(): Getting '%s'.",
           u"Sync--> SubscribedContentSupervisor::DoPhaseHTTP(): Got '%s', with code '%d'.");

  if (m_response->GetCode() == kStatusNotModified) {
    m_response.reset();
    // The entry goes and the cursor stays, so the next file slides into its place. This keeps
    // m_fetchList and m_fetched in step by index, as DoPhaseMoveFiles needs: of A, B and C with B
    // unchanged, both end up holding A and C.
    m_fetchList.erase(m_fetchList.begin() + static_cast<std::ptrdiff_t>(m_cursor));
  } else {
    RememberETag(*m_response, fullAddress);
    // The move leaves m_response empty; the next call creates a new one.
    m_fetched.push_back(std::move(m_response));
    ++m_cursor;
  }
  Progress(engine, objectId, m_progress + increment);
}

void SubscribedContentSupervisor::DoPhaseMoveFiles(SyncStates* engine, DWORD objectId) {
  Scoper scope("SubscribedContentSupervisor::DoPhaseMoveFiles()");
  // The share is rounded down, so the shares together do not exceed kMoveProgressSpan.
  const int increment = m_fetched.empty() ? kMoveProgressSpan
                                          : kMoveProgressSpan / static_cast<int>(m_fetched.size());
  const std::u16string folder = WidgetFolder();
  FolderSwap swap(folder.c_str());
  m_tempFolder = swap.GetTemp();
  try {
    // The new files go over a copy of the current ones, which keeps the
    // files the manifest does not name.
    swap.PrepareTemp();
    if (FolderSwap::Exists(folder)) {
      MVFileWin::CopyDirectory((folder + u"\\").c_str(), m_tempFolder.c_str());
    }
    // Answer i belongs to list entry i. A file answered with 304 is in neither list and comes from
    // the copied folder instead.
    for (size_t i = 0; i < m_fetched.size() && i < m_fetchList.size(); ++i) {
      std::u16string target;
      FormatString(target, u"%s\\%s", m_tempFolder.c_str(),
                   DevicePath(m_fetchList[i].GetPath()).c_str());
      // A manifest path may lead into a subfolder that the copy does not have yet.
      CUnzipper::CreateParentFolder(target.c_str());
      m_fetched[i]->CopyBody(target.c_str());
      Progress(engine, objectId, m_progress + increment);
    }
    // Comes after the files, so that the stamp lands on a newly fetched start page and the saved
    // cache replaces the one copied from the old folder.
    FinishFolder(m_tempFolder);
    swap.Swap();
  } catch (const MVException&) {
    // A failure at any point, the swap included, drops the temporary folder; a later call starts
    // again from a fresh copy, with the answers still held in m_fetched.
    swap.DiscardTemp();
    throw;
  }
  SetPhase(kStepDone);
}

// Both kinds of widget pass the temporary folder here just before their swap. The cache must exist
// by then, which DoPhaseHTTP sees to.
void SubscribedContentSupervisor::FinishFolder(const std::u16string& folder) {
  StampSyncTime(folder);
  std::u16string cachePath = folder;
  MVFileWin::AppendToPath(cachePath, ETagCache::kFileName);
  // A cache file that came with the content is replaced by the one learned.
  if (statefile::Exists(cachePath.c_str())) MVFileWin::DeleteFile(cachePath.c_str());
  std::unique_ptr<MVFileWin> cacheFile = m_factory->CreateFile(cachePath.c_str());
  m_etagCache->Save(*cacheFile);
}

void SubscribedContentSupervisor::ParseXMLManifest(const char* text,
                                                   std::vector<FileEntry>& entries) {
  ParseWidgetManifest(text, entries);
}

// Takes out of the first list each entry that matches some entry of the second, keeping the order
// of the rest: a, b, c against b leaves a, c. An empty second list removes nothing, so a widget
// without local files fetches the whole manifest.
void SubscribedContentSupervisor::RemoveMatchingEntries(std::vector<FileEntry>& first,
                                                        const std::vector<FileEntry>& second) {
  if (first.empty() || second.empty()) return;
  first.erase(std::remove_if(first.begin(), first.end(),
                             [&](const FileEntry& entry) {
                               return std::any_of(
                                   second.begin(), second.end(),
                                   [&](const FileEntry& other) { return entry.Matches(other); });
                             }),
              first.end());
}
