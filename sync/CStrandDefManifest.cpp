// The manifests of a file-list widget: the device manifest file.list (the
// targets the last completed sync installed), the server manifest (every
// file of the widget with its address and target), the widget icon it
// names, and their reconciliation into files to fetch and files to delete.
#include <tinyxml.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "model/CAppSettings.h"
#include "model/UserContext.h"
#include "server/HttpRequest.h"
#include "sync/CStrandDef.h"
#include "sync/ContentPaths.h"
#include "sync/SyncResultCodes.h"

namespace {

// Room for one target in the ANSI code page; NarrowTarget's buffer holds one byte more for the
// terminator.
constexpr int kMaxTargetBytes = 255;

// Converts a target to the ANSI code page, the form the device manifest is stored in. The source
// length of -1 makes the call write the terminator too, so on success the buffer is a complete C
// string.
std::string NarrowTarget(const WCHAR* text) {
  char buffer[kMaxTargetBytes + 1] = {};
  const int length =
      WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof(buffer), nullptr, nullptr);
  // A target that does not fit makes the conversion return 0 and may leave the buffer without a
  // terminator, hence the bounded length: at most 255 bytes of it are taken.
  if (length <= 0) return std::string(buffer, strnlen(buffer, kMaxTargetBytes));
  return buffer;
}

CeString WidenName(const std::string& name) {
  if (name.empty()) return CeString();
  // The explicit source length means no terminator is converted; the extra zeroed element ends the
  // string.
  std::vector<WCHAR> wide(name.size() + 1, 0);
  MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(),
                      static_cast<int>(wide.size()));
  return CeString(wide.data());
}

void LogRefusedTarget(const WCHAR* where, const WCHAR* target) {
  std::u16string text;
  FormatString(text, u"%s: target outside the widget folder refused: %s", where, target);
  TraceLog::Log(text.c_str(), 1);
}

}  // namespace

// Fills m_deviceFiles from the comma-separated list in the content folder, for ReconcileManifests
// to compare with the server's files. A cancel returns OK because it is no failure of this step:
// m_cancel stays set and the later steps test it as well.
LONG CStrandDef::LoadDeviceManifest() {
  Scoper scope("CStrandDef::LoadDeviceManifest()");
  if (m_cancel != 0) return SYNC_RC_OK;
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  m_deviceFiles.RemoveAll();
  std::u16string path = ContentFolder();
  JoinPath(path, kDeviceManifest);
  CFileMgr file;
  // No list is the state before a first completed sync. The empty m_deviceFiles then makes
  // ReconcileManifests fetch every server file.
  if (file.Open(path.c_str(), CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) {
    return SYNC_RC_OK;
  }
  std::string bytes(kDeviceManifestBytes, '\0');
  // Cut to the bytes actually read; otherwise the zeros of the unused buffer would become part of
  // the last name.
  bytes.resize(file.Read(bytes.data(), bytes.size()));
  file.Close();
  std::string name;
  for (char byte : bytes) {
    if (byte == ',') {
      m_deviceFiles.Add(WidenName(name));
      name.clear();
    } else {
      name.push_back(byte);
    }
  }
  // The last name has no comma after it: "a.js,b.css" adds a.js in the loop and b.css here.
  m_deviceFiles.Add(WidenName(name));
  return SYNC_RC_OK;
}

// Downloads the server manifest to a temp file named after the widget id and has
// ParseServerManifest turn it into m_serverFiles and m_iconEntry. It must run before
// DownloadNewIcon and ReconcileManifests, which work from those.
LONG CStrandDef::GetCurrentServerManifest() {
  Scoper scope("CStrandDef::GetCurrentServerManifest()");
  if (m_cancel != 0) return SYNC_RC_OK;
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  CeString address = m_contentUrl;
  if (HasPreferences()) {
    CeString profileId;
    UserContext::Instance()->GetProfileId(profileId);
    // This opens the query string, so m_contentUrl must not carry one already.
    address += u"?profile_id=";
    address += profileId;
  }
  const std::u16string local = TempPath((std::u16string(m_id) + u".xml").c_str());
  if (!CreateRequest()) return SYNC_RC_TRANSPORT_ERROR;
  const int http = m_request->GetToFile(address, local.c_str(),
                                        CAppSettings::Instance()->UsesStorageCard(), kAcceptAny);
  LONG result = SYNC_RC_OK;
  if (http == HttpRequest::kOk) {
    ParseServerManifest(local.c_str());
  } else {
    // RequestFailure and the log line both read the server error code from m_request, so
    // DeleteRequest has to come after them.
    result = RequestFailure(http, SYNC_RC_MANIFEST_FAILED);
    TraceLog::LogHttpError(http, m_request->GetServerErrorCode(),
                           u"GetCurrentServerManifest failed",
                           u"StrandDef::GetCurrentServerManifest", 1);
  }
  DeleteRequest();
  return result;
}

// Splits the manifest into ordinary files and the icon, then writes the ordinary targets as a new
// device list. Returns -1 when the XML cannot be loaded or holds no widget element, else 0.
LONG CStrandDef::ParseServerManifest(const CeString& path) {
  Scoper scope("CStrandDef::ParseServerManifest()");
  TiXmlDocument document;
  if (!LoadXmlFile(document, path)) return -1;
  std::vector<TiXmlNode*> widgets;
  FindAllNodesTopDownLR("widget", &document, widgets);
  TiXmlElement* widget = nullptr;
  for (TiXmlNode* node : widgets) {
    if ((widget = node->ToElement()) != nullptr) break;
  }
  if (widget == nullptr) return -1;
  // Read as the server sends them; nothing here depends on them.
  const CeString widgetId = GetChildElementText(widget, "widget_id");
  const CeString version = GetChildElementText(widget, "version");
  const CeString name = GetChildElementText(widget, "name");

  TiXmlElement* files = widget->FirstChildElement("files");
  // A widget without a files element is accepted, and the lists of an earlier parse are left
  // untouched.
  if (files == nullptr) return 0;
  ResetServerFiles();
  // Every node after the first file counts as a file, whatever its name.
  for (TiXmlNode* file = files->FirstChildElement("file"); file != nullptr;
       file = file->NextSibling()) {
    const CeString source = GetChildElementText(file, "source");
    const CeString target = GetChildElementText(file, "target");
    // A refused target is dropped alone and the rest of the manifest still counts. Since it never
    // enters m_serverFiles, it is neither fetched nor written to the new device list.
    if (!IsConfinedPath(target)) {
      LogRefusedTarget(u"CStrandDef::ParseServerManifest()", target);
      continue;
    }
    // The icon is kept out of m_serverFiles because DownloadNewIcon fetches it separately. If the
    // manifest names it more than once, the last entry wins and the earlier one is freed.
    if (target == kIconFile) {
      m_iconListed = 1;
      delete m_iconEntry;
      m_iconEntry = new CFileListEntry(source, target);
    } else {
      m_serverFiles.Add(new CFileListEntry(source, target));
    }
  }
  if (m_serverFiles.GetSize() > 0) {
    // The new list goes to the temp path, so this step leaves the content folder's list, which
    // LoadDeviceManifest reads, as it was. Commas stand only between names, matching what that
    // reader splits on.
    const std::u16string listPath = TempPath(kDeviceManifest);
    if (FILE* list = _wfopen(listPath.c_str(), u"ab")) {
      for (int i = 0; i < m_serverFiles.GetSize(); ++i) {
        if (i > 0) fputc(',', list);
        const std::string target = NarrowTarget(m_serverFiles.GetAt(i)->GetTarget());
        fwrite(target.data(), 1, target.size(), list);
      }
      fclose(list);
    }
  }
  return 0;
}

// Fetches the icon ParseServerManifest found and copies it into the icon folder of the widget's
// content. The icon is optional: without an entry, or when the server refuses it, the result is
// still OK, and only a cancel, a transport error or unsafe storage is passed on.
LONG CStrandDef::DownloadNewIcon() {
  Scoper scope("CStrandDef::DownloadNewIcon()");
  if (m_cancel != 0) return SYNC_RC_OK;
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  if (m_iconEntry == nullptr) return SYNC_RC_OK;
  const std::u16string local = TempPath(m_iconEntry->GetTarget());
  if (!CreateRequest()) return SYNC_RC_TRANSPORT_ERROR;
  const int http = m_request->GetToFile(m_iconEntry->GetSource(), local.c_str(),
                                        CAppSettings::Instance()->UsesStorageCard(), kAcceptAny);
  LONG result = SYNC_RC_OK;
  if (http == HttpRequest::kOk) {
    std::u16string copy = ContentFolder();
    JoinPath(copy, kIconFolder);
    JoinPath(copy, kIconFile);
    CFileMgr::CopyFile(local.c_str(), copy.c_str());
  } else {
    if (http == HttpRequest::kCancelled) {
      result = SYNC_RC_CANCELED;
    } else if (HttpRequest::IsTransportError(http)) {
      // Only transport errors come here, so a server refusal is logged below but not reported as a
      // sync result for the widget.
      result = RequestFailure(http, SYNC_RC_OK);
    }
    TraceLog::LogHttpError(http, m_request->GetServerErrorCode(), u"DownloadNewIcon failed",
                           u"CStrandDef::DownloadNewIcon", 1);
  }
  DeleteRequest();
  return result;
}

void CStrandDef::ReconcileManifests() {
  Scoper scope("CStrandDef::ReconcileManifests()");
  if (m_cancel != 0 || !StorageSafe()) return;
  m_filesToFetch.RemoveAll();
  m_filesToDelete.RemoveAll();
  const std::u16string content = ContentFolder();

  // index.html comes on every sync; any other file when the device does not
  // list it or it is missing.
  for (int i = 0; i < m_serverFiles.GetSize(); ++i) {
    CFileListEntry* entry = m_serverFiles.GetAt(i);
    const CeString target = entry->GetTarget();
    bool present = false;
    if (target != kIndexPage) {
      // Being listed is not enough: a file that was lost from storage since the last sync is
      // fetched again.
      for (int d = 0; d < m_deviceFiles.GetSize() && !present; ++d) {
        if (m_deviceFiles.GetAt(d) != target) continue;
        std::u16string path = content;
        JoinPath(path, target);
        present = CFileMgr::FileExists(path.c_str());
      }
    }
    // The same pointer as in m_serverFiles, not a copy, so m_filesToFetch is usable only as long
    // as those entries live.
    if (!present) m_filesToFetch.Add(entry);
  }

  // Targets of the last sync that the server no longer names, compared by their whole relative
  // path.
  for (int d = 0; d < m_deviceFiles.GetSize(); ++d) {
    const CeString& name = m_deviceFiles.GetAt(d);
    bool listed = false;
    for (int i = 0; i < m_serverFiles.GetSize() && !listed; ++i) {
      listed = m_serverFiles.GetAt(i)->GetTarget() == name;
    }
    if (!listed) m_filesToDelete.Add(name);
  }

  // Asked again because storage can become unsafe during the passes above; the lists built so far
  // are kept.
  if (!StorageSafe()) return;
  const CeString manifestName = (std::u16string(m_id) + u".xml").c_str();
  std::u16string pattern = content;
  JoinPath(pattern, u"*");
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const CeString name = found.cFileName;
    // The widget's own working files are never server targets, so without this test they would be
    // queued for deletion.
    if (name == kDeviceManifest || name == kTempFolder || name == manifestName) continue;
    bool listed = false;
    for (int i = 0; i < m_serverFiles.GetSize() && !listed; ++i) {
      CeString folder;
      CeString file;
      SplitPath(m_serverFiles.GetAt(i)->GetTarget(), folder, file);
      listed = file == name;
    }
    // Catches leftovers that neither manifest names. A name the device list pass has queued can be
    // added a second time here.
    if (!listed) m_filesToDelete.Add(name);
  } while (FindNextFileW(find, &found));
  FindClose(find);
}

// Turns a failed request into a sync result. Cancel and transport errors have fixed results;
// anything else gives refusedResult, the caller's choice, such as SYNC_RC_MANIFEST_FAILED for the
// server manifest. Needs m_request still alive to read the server error code.
LONG CStrandDef::RequestFailure(int httpResult, LONG refusedResult) {
  if (httpResult == HttpRequest::kCancelled) return SYNC_RC_CANCELED;
  if (HttpRequest::IsTransportError(httpResult)) {
    const int errorId = HttpRequest::GetErrorIdOfResult(httpResult);
    // An error id of 0 means there is no message to show; the result is a transport error either
    // way.
    if (errorId != 0) CErrorManager::Instance().ShowError(errorId);
    return SYNC_RC_TRANSPORT_ERROR;
  }
  if (httpResult == HttpRequest::kServerError) {
    CErrorManager::Instance().ReportSyncResult(m_name, m_request->GetServerErrorCode());
  }
  return refusedResult;
}

// Creates the request and publishes it in m_request. On false the user has been shown the
// connection error and m_request is unchanged. Each success must be paired with DeleteRequest,
// since a second call would overwrite the pointer without freeing it.
bool CStrandDef::CreateRequest() {
  // Making a request may bring up the data connection: not under the lock.
  HttpRequest* request = nullptr;
  try {
    request = new HttpRequest(&m_requestCancel);
  } catch (const MVException&) {
    CErrorManager::Instance().ShowError(HttpRequest::kConnectErrorId);
    return false;
  }
  std::lock_guard<std::recursive_mutex> guard(m_lock);
  m_request = request;
  return true;
}

// Clears m_request under the lock but deletes outside it, so other threads see a live request or
// null and do not wait for the destructor. Calling it with no request does nothing.
void CStrandDef::DeleteRequest() {
  HttpRequest* request;
  {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    request = m_request;
    m_request = nullptr;
  }
  delete request;
}
