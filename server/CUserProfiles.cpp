/*
 * Keeps the list of profile entries in memory and uploads the category order under the active one.
 * Reload fills the list from the stored profile id, and activating an entry writes its id back to
 * UserContext. For an upload, SyncProfile builds the address and the body, ExecuteTransaction
 * sends them and puts the answer into a file, and SyncProfile then clears the change markers,
 * reads the file and deletes it. The list owns its entries through plain pointers.
 */
#include "server/CUserProfiles.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "core/CErrorManager.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/StorageGuard.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "model/CMashupList.h"
#include "model/UserContext.h"
#include "server/AnswerFile.h"
#include "server/HttpRequest.h"

namespace {
std::mutex g_instanceMutex;
CUserProfiles* g_instance = nullptr;
}  // namespace

// Only switching on writes to UserContext; switching off changes just the flag in memory and
// leaves the stored id. Other entries are not touched, so keeping a single active entry is up to
// the caller.
void UserProfileEntry::SetActive(bool active) {
  m_active = active ? 1 : 0;
  if (active) UserContext::Instance()->SetProfileId(m_id);
}

CUserProfiles* CUserProfiles::Instance() {
  // Request objects of several threads may ask first at once.
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (g_instance == nullptr) {
    g_instance = new CUserProfiles();
    // Runs with the lock held, and std::mutex is not recursive, so nothing called from Reload may
    // call Instance.
    g_instance->Reload();
  }
  return g_instance;
}

void CUserProfiles::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  // Deletes the entries as well, so entry pointers obtained earlier become invalid together with
  // the list.
  delete g_instance;
  g_instance = nullptr;
}

CUserProfiles::CUserProfiles()
    : m_settings(CAppSettings::Instance()), m_userContext(UserContext::Instance()) {}

CUserProfiles::~CUserProfiles() { RemoveAllEntries(); }

void CUserProfiles::Reload() {
  RemoveAllEntries();
  LoadEntries();
}

// Adds to whatever the list holds. Reload empties it first; called alone a second time, this would
// append another entry with the same id. With no stored id the list gets no entry.
void CUserProfiles::LoadEntries() {
  CeString profileId;
  m_userContext->GetProfileId(profileId);
  if (profileId.IsEmpty()) return;
  SetActiveEntry(AddEntry(profileId));
}

void CUserProfiles::RemoveAllEntries() {
  // The array stores plain pointers, so the entries must be deleted before RemoveAll drops them.
  for (int i = 0; i < GetSize(); ++i) delete GetAt(i);
  RemoveAll();
}

// The list takes ownership of the new entry; when the array cannot take it, the entry is deleted
// and null comes back. Ids are not compared, so adding the same id twice gives two entries.
UserProfileEntry* CUserProfiles::AddEntry(const CeString& id) {
  auto* entry = new UserProfileEntry(id);
  if (!Add(entry)) {
    delete entry;
    return nullptr;
  }
  return entry;
}

UserProfileEntry* CUserProfiles::GetEntry(SHORT i) const {
  return i >= 0 && i < GetSize() ? GetAt(i) : nullptr;
}

// Switches the others off first and writes the stored id last. A null entry changes nothing, so
// the present active profile stays.
void CUserProfiles::SetActiveEntry(UserProfileEntry* entry) {
  if (entry == nullptr) return;
  for (int i = 0; i < GetSize(); ++i) {
    if (GetAt(i) != entry) GetAt(i)->SetActive(false);
  }
  entry->SetActive(true);
}

// An id that is not in the list leaves no entry active, while the stored profile id stays as it
// was. If two entries share the id, both become active and GetActiveEntry returns the first.
void CUserProfiles::SetActiveById(const CeString& id) {
  for (int i = 0; i < GetSize(); ++i) GetAt(i)->SetActive(GetAt(i)->GetId() == id);
}

UserProfileEntry* CUserProfiles::GetActiveEntry() const {
  for (int i = 0; i < GetSize(); ++i) {
    if (GetAt(i)->IsActive()) return GetAt(i);
  }
  return nullptr;
}

void CUserProfiles::GetActiveProfileId(CeString& out) const {
  const UserProfileEntry* entry = GetActiveEntry();
  // No active entry gives an empty id, not an error; the addresses built from it then have an
  // empty profile part.
  out = entry != nullptr ? entry->GetId() : CeString();
}

SHORT CUserProfiles::SyncProfile(ProgressListener* progress) {
  Scoper scope("CUserProfiles::SyncProfile()");
  CeString userId;
  m_userContext->GetUserId(userId);
  CeString profileId;
  GetActiveProfileId(profileId);
  CeString url = m_settings->GetBaseURLWidgets();
  url += u"users/";
  url += userId;
  url += u"/profiles/";
  url += profileId;

  CMashupList order;
  CeString body;
  // The same object builds the body and later clears the markers and takes over the server's
  // order.
  order.BuildCategoryOrderBody(body);
  body += u"&commit=Update";

  const CeString answerPath = answer_file::DataFilePath(kAnswerFile);
  // Leaves before anything is sent, so the change markers stay for the next sync.
  if (answerPath.IsEmpty()) return kFailed;
  bool answered = false;
  const SHORT result = ExecuteTransaction(url, body, answerPath, &answered, progress);
  if (result == kDone) {
    // Also reached when the server refused the request: the markers are cleared, but answered is
    // false, so no order is parsed.
    order.ClearChangeMarkers();
    if (answered) order.ParseCategoryOrder(answerPath);
  }
  // The file only carries the answer from ExecuteTransaction to the parser, so it is deleted after
  // failures too.
  CFileMgr::DeleteFile(answerPath);
  return result;
}

SHORT CUserProfiles::ExecuteTransaction(const CeString& url, const CeString& body,
                                        const CeString& answerPath, bool* answered,
                                        ProgressListener* progress) {
  Scoper scope("CUserProfiles::ExecuteTransaction()");
  // Until the server has answered, the change has not been delivered: a
  // request that cannot even be made keeps the markers for the next sync.
  SHORT result = kFailed;
  // Stands until PutForm returns, so an exception before that is logged below as a failed
  // connection.
  int httpResult = HttpRequest::kConnectFailed;
  CeString serverCode;
  try {
    std::unique_ptr<HttpRequest> request(new HttpRequest(nullptr));
    std::vector<char> answer(kAnswerBytes, 0);
    DWORD answerSize = kAnswerBytes;
    httpResult = request->PutForm(url, body, answer.data(), &answerSize, HttpRequest::kAcceptXml);
    serverCode = request->GetServerErrorCode();
    if (httpResult == HttpRequest::kOk) {
      // Set before the answer is written: if storing it throws, the change still counts as
      // delivered.
      result = kDone;
      // An answer of at most one byte holds no order; the upload is done, but answered stays
      // false.
      if (answerSize > 1) {
        WriteAnswer(answerPath, answer.data());
        if (answered != nullptr) *answered = true;
      }
    } else if (!HttpRequest::IsTransportError(httpResult)) {
      // The server has the request; its refusal is reported, not retried.
      result = kDone;
      CErrorManager::Instance().ReportSyncResult(kReportItem, serverCode);
    } else if (const int errorId = HttpRequest::GetErrorIdOfResult(httpResult); errorId != 0) {
      // The result stays kFailed here, since the server did not answer.
      CErrorManager::Instance().ShowError(errorId);
    }
  } catch (const MVException& e) {
    TraceLog::LogException(u"CUserProfiles::ExecuteTransaction()", static_cast<LONG>(e.GetCode()),
                           e.GetSysError());
  } catch (const std::bad_alloc&) {
    TraceLog::Log(u"CUserProfiles::ExecuteTransaction() out of memory", 1);
  }
  // An exception thrown after a successful request is logged only in its handler, not a second
  // time here.
  if (httpResult != HttpRequest::kOk) {
    TraceLog::LogHttpError(httpResult, serverCode, u"user profile sync failed",
                           u"CUserProfiles::ExecuteTransaction", 1);
  }
  return result;
}

// Writes up to the first zero byte; the zero-filled buffer of ExecuteTransaction provides it for
// answers shorter than the buffer.
void CUserProfiles::WriteAnswer(const CeString& path, const char* text) {
  if (!IsDataStorageUsable() || text == nullptr) return;
  CFileMgr file;
  if (file.Open(path, CFileMgr::kModeWrite, CFileMgr::kBinary) != CFileMgr::kOk) return;
  file.Write(text, std::strlen(text));
  file.Close();
}
