// The widget's content folder data\widgets\<id> and the steps that change
// it: preparing it, downloading the content (one package, or the files the
// reconciliation chose), replacing it, and stamping the sync time into its
// index page.
//
// A package replaces the folder whole by renames on one volume, as the sync
// service replaces it (sync/FolderSwap.h): the old content moves aside to
// <id>_backup, the unpacked package in <id>_temp moves in, and the backup
// goes last. RecoverContentFolder settles a swap that a program ended
// half-way before the folder is next used.
#include <cstring>
#include <string>

#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/CFileMgr.h"
#include "core/CUnzipper.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"
#include "model/StateFile.h"
#include "server/HttpRequest.h"
#include "sync/CStrandDef.h"
#include "sync/CStrandDefList.h"
#include "sync/ContentPaths.h"
#include "sync/FolderSwap.h"
#include "sync/SyncResultCodes.h"

namespace {

// Fixed English names, indexed by the month less 1, keep the stamp independent of the device's
// language.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

CeString LoadText(UINT id) {
  CeString text;
  text.LoadString(id, nullptr);
  return text;
}

void Trace(const char* text) {
  std::u16string wide;
  NarrowToWide(wide, text);
  TraceLog::Log(wide.c_str(), 1);
}

// Both arguments are always passed; a format with a single %s, such as the Not Modified line,
// leaves b unused.
void TraceFormat(const WCHAR* format, const WCHAR* a, const WCHAR* b) {
  std::u16string text;
  FormatString(text, format, a, b);
  TraceLog::Log(text.c_str(), 1);
}

bool IsFolder(const WIN32_FIND_DATAW& entry) {
  return (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "</div><!--UTC Mar 07 @ 14:05  -->" with the current UTC time.
std::string IndexStamp() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  std::string stamp;
  // March has wMonth 3 and takes index 2. A month outside 1 to 12 falls back to index 0, so the
  // table is never read out of bounds.
  FormatStringA(stamp, "</div><!--UTC %s %02d @ %02d:%02d  -->",
                kMonths[(now.wMonth >= 1 && now.wMonth <= 12) ? now.wMonth - 1 : 0], now.wDay,
                now.wHour, now.wMinute);
  return stamp;
}

}  // namespace

bool CStrandDef::StorageSafe() const { return CAppSettings::Instance()->IsStorageSafe(); }

// The state of the card matters only when the settings place the data on it; otherwise the answer
// is true without asking CFileMgr.
bool CStrandDef::StorageAvailable() const {
  return !CAppSettings::Instance()->UsesStorageCard() || CFileMgr::IsStorageAvailable();
}

// A failure is only logged. The callers carry on and report whatever their own folder operations
// then run into.
void CStrandDef::RecoverContentFolder() {
  Scoper scope("CStrandDef::RecoverContentFolder()");
  try {
    if (FolderSwap(ContentFolder().c_str()).Recover()) {
      TraceFormat(u"CStrandDef: the content of widget %s was put back from %s", m_id,
                  SiblingPath(kBackupSuffix).c_str());
    }
  } catch (const MVException& e) {
    TraceLog::LogException(u"CStrandDef: the content folder could not be settled",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  }
}

LONG CStrandDef::PrepareContentFolder() {
  Scoper scope("CStrandDef::PrepareContentFolder()");
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  // This must come before the folders are created. After an interrupted swap the old content may
  // exist only in the backup, and a fresh content folder would take the place it has to return to.
  RecoverContentFolder();
  const std::u16string content = ContentFolder();
  std::u16string icon = content;
  JoinPath(icon, kIconFolder);
  if (CFileMgr::CreateFolderPath(content.c_str()) != CFileMgr::kOk ||
      CFileMgr::CreateFolderPath(icon.c_str()) != CFileMgr::kOk) {
    return SYNC_RC_STORAGE_ERROR;
  }
  std::u16string index = content;
  JoinPath(index, kIndexPage);
  // The index page is the sign that content exists. When it is missing, a package's stored entity
  // tag is dropped too; if it were still sent, the server could answer that nothing changed and
  // the placeholder would stay.
  if (CFileMgr::FileExists(index.c_str())) return SYNC_RC_OK;
  // No content: the package last installed is gone with it.
  if (IsPackage()) Catalogue()->ForgetETag(m_id);
  return CreatePlaceholderPage();
}

// The placeholder is stored under the index page's name, so the next PrepareContentFolder finds a
// page and returns early.
LONG CStrandDef::CreatePlaceholderPage() {
  Scoper scope("CStrandDef::CreatePlaceholderPage()");
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  std::u16string placeholder;
  m_folders.GetConfigDir(placeholder);
  JoinPath(placeholder, kPlaceholderPage);
  std::u16string index = ContentFolder();
  JoinPath(index, kIndexPage);
  if (CFileMgr::CopyFile(placeholder.c_str(), index.c_str()) != CFileMgr::kOk) {
    return SYNC_RC_STORAGE_ERROR;
  }
  return SYNC_RC_OK;
}

LONG CStrandDef::ClearTempFolder() {
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  return static_cast<LONG>(CFileMgr::DeleteFolder(TempPath(nullptr).c_str(), true));
}

LONG CStrandDef::CreateTempFolder() {
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  // The result is not checked here; DownloadFiles creates the target's folder again before it
  // writes a file.
  CFileMgr::CreateFolderPath(TempPath(nullptr).c_str());
  return SYNC_RC_OK;
}

// The request lives for this step only: once it is made, both ways out delete it. m_request is
// therefore valid inside DownloadPackage and DownloadFiles and must not be used after them.
LONG CStrandDef::DownloadContentToTemp() {
  Scoper scope("CStrandDef::DownloadContentToTemp()");
  LONG result = SYNC_RC_OK;
  if (m_cancel == 0) {
    if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
    if (!CreateRequest()) return SYNC_RC_TRANSPORT_ERROR;
    if (IsPackage()) {
      bool notModified = false;
      result = DownloadPackage(notModified);
      if (notModified) {
        DeleteRequest();
        return SYNC_RC_OK;
      }
    } else {
      result = DownloadFiles();
    }
    DeleteRequest();
  }
  if (result == SYNC_RC_OK) SetProgress1(1, 1);
  // A cancel replaces whatever result the download gave, so a transfer broken off by the user is
  // not reported as a transport error.
  if (m_cancel != 0) result = SYNC_RC_CANCELED;
  return result;
}

LONG CStrandDef::DownloadPackage(bool& notModified) {
  const std::u16string unpacked = SiblingPath(kUnpackSuffix);
  // Files left from an earlier unpacking would move into the content folder along with the new
  // ones, so the step ends here, before the download, if they cannot be removed.
  if (CFileMgr::DeleteFolder(unpacked.c_str(), true) != 0) {
    Trace("tmp folder can't be removed, aborting\n");
    return SYNC_RC_DELETE_FAILED;
  }
  SetText1(m_name);
  // A package counts as four steps: 1 before the download, 3 once the zip is saved and 4 after
  // unpacking and swapping.
  SetProgress1(1, 4);
  const std::u16string zip = SiblingPath(kPackageSuffix);
  // The tag saved with the installed package lets the server answer that it is still current.
  // Without a saved tag null is passed.
  const CeString entityTag = Catalogue()->GetETag(m_id);
  TraceFormat(u"DOWNLOADING Start. Source(%s) : Current(%s)\n", m_name, zip.c_str());
  WCHAR newTag[HttpRequest::kEntityTagChars] = {};
  const int http = m_request->GetPackage(m_contentUrl, zip.c_str(),
                                         entityTag.IsEmpty() ? nullptr : entityTag, newTag);
  if (http == HttpRequest::kNotModified) {
    // The installed page is stamped even though no content came, so it shows the time of the
    // latest check.
    StampIndexPage(ContentFolder().c_str());
    TraceFormat(u"DOWNLOADING Finished. Source(%s) : Not Modified.\n", m_name, zip.c_str());
    SetProgress1(1, 1);
    notModified = true;
    return SYNC_RC_OK;
  }
  if (http != HttpRequest::kOk) {
    const LONG result = RequestFailure(http, SYNC_RC_CONTENT_REFUSED);
    TraceLog::LogHttpError(http, m_request->GetServerErrorCode(), m_contentUrl,
                           u"CStrandDef::DownloadContentToTemp", 1);
    return result;
  }
  TraceFormat(u"DOWNLOADING Finished. Source(%s) : Saved in (%s)\n", m_name, zip.c_str());
  SetText1(m_name);
  SetProgress1(3, 4);
  TraceLog::Log(m_name, 1);
  LONG result;
  bool unzipped = false;
  // An exception from the unzipper is treated like a false return, so both take the same path: the
  // partial folder is removed and the result is SYNC_RC_UNZIP_FAILED.
  try {
    unzipped = CUnzipper::Unzip(zip.c_str(), unpacked.c_str(), nullptr);
  } catch (const MVException&) {
    unzipped = false;
  }
  if (!unzipped) {
    result = SYNC_RC_UNZIP_FAILED;
    Trace("Unzip finished with failure\n");
    if (CFileMgr::DeleteFolder(unpacked.c_str(), true) != 0) {
      Trace("Failed to delete tmp source folder\n");
    }
  } else {
    // The page is stamped while still in the unpack folder, so it already carries its date when
    // the swap moves it in.
    StampIndexPage(unpacked.c_str());
    Trace("Unzip finished with success.\n");
    // A zip that cannot be deleted does not fail the sync; it is logged, and the next download is
    // given the same path.
    if (CFileMgr::DeleteFile(zip.c_str()) != CFileMgr::kOk) Trace("Couldn't delete zip file.\n");
    result = SwapPackage(CeString(newTag));
  }
  SetProgress1(4, 4);
  return result;
}

LONG CStrandDef::SwapPackage(const CeString& entityTag) {
  Scoper scope("CStrandDef::SwapPackage()");
  // An earlier swap is settled first, because its backup may be the only copy of the old content
  // and the new swap needs the backup's name.
  RecoverContentFolder();
  FolderSwap swap(ContentFolder().c_str());
  try {
    swap.Swap();
  } catch (const MVException& e) {
    // Only a failed folder delete gets its own result code; every other MVException from the swap
    // counts as a failed move.
    if (e.GetCode() == MVERR_FOLDER_DELETE) {
      Trace("Backup folder can't be removed, aborting\n");
      return SYNC_RC_DELETE_FAILED;
    }
    Trace("Failed to move tmp source dir. The old content stays.\n");
    return SYNC_RC_MOVE_FAILED;
  }
  // The tag is saved only after the swap. Saved earlier, a failed swap would leave the old content
  // under the new tag, and the server would then call it current.
  Catalogue()->SetETag(m_id, entityTag);
  return SYNC_RC_OK;
}

// Fetches the chosen files into the staging folder and stops at the first failure. A cancel ends
// the loop with no failed entry and so returns SYNC_RC_OK; DownloadContentToTemp then turns that
// into SYNC_RC_CANCELED.
LONG CStrandDef::DownloadFiles() {
  const std::u16string staging = TempPath(nullptr);
  const int count = m_filesToFetch.GetSize();
  int http = HttpRequest::kOk;
  CFileListEntry* failed = nullptr;
  for (int i = 0; i < count && m_cancel == 0; ++i) {
    CFileListEntry* entry = m_filesToFetch.GetAt(i);
    SetText1(m_name);
    // The position counts finished files: with four files it runs from 0 to 3, and the caller's
    // closing report of 1 out of 1 fills the bar.
    SetProgress1(i, count);
    // An entry without a source cannot be requested. The whole step is refused, since going on
    // would give a widget that lacks one of its files.
    if (entry->GetSource().IsEmpty()) {
      CErrorManager::Instance().ReportSyncResult(m_id, u"WGT-1");
      return SYNC_RC_CONTENT_REFUSED;
    }
    std::u16string local = staging;
    JoinPath(local, entry->GetTarget());
    // A target in a subfolder needs that folder in the staging folder.
    CeString folder;
    CeString name;
    if (SplitPath(local.c_str(), folder, name)) CFileMgr::CreateFolderPath(folder);
    http = m_request->GetToFile(entry->GetSource(), local.c_str(),
                                CAppSettings::Instance()->UsesStorageCard(), kAcceptAny);
    if (http != HttpRequest::kOk) {
      failed = entry;
      break;
    }
  }
  if (failed == nullptr) return SYNC_RC_OK;
  const LONG result = RequestFailure(http, SYNC_RC_CONTENT_REFUSED);
  TraceLog::LogHttpError(http, m_request->GetServerErrorCode(), failed->GetSource(),
                         u"CStrandDef::DownloadContentToTemp", 1);
  return result;
}

LONG CStrandDef::ClearContent() {
  Scoper scope("CStrandDef::ClearContent()");
  // A cancelled sync deletes nothing, so the installed files stay as they are.
  if (m_cancel != 0) return SYNC_RC_OK;
  if (!StorageAvailable()) return SYNC_RC_STORAGE_ERROR;
  const std::u16string widgets = WidgetsFolder();
  for (int i = 0; i < m_filesToDelete.GetSize(); ++i) {
    const CeString& name = m_filesToDelete.GetAt(i);
    // A name that leads out of the widget's folder is logged and passed over; the remaining names
    // are still handled.
    if (!IsConfinedPath(name)) {
      TraceFormat(u"CStrandDef::ClearContent(): %s outside widget %s not deleted", name, m_id);
      continue;
    }
    CeString path;
    CombinePath(path, widgets.c_str(), m_id, name);
    // A name that no longer exists reads as all bits set: skipped like a folder.
    if ((GetFileAttributesW(path) & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // The first file that cannot be deleted ends the step, and the names after it are left
    // untouched.
    if (CFileMgr::DeleteFile(path) != CFileMgr::kOk) {
      CeString text = LoadText(kDeleteFailedString);
      text += path;
      TraceLog::Log(text, 1);
      return SYNC_RC_STORAGE_ERROR;
    }
  }
  return SYNC_RC_OK;
}

// Merges the staging folder into the content folder. Only its top level is walked here: each
// subfolder is handed to CopyFolder as a whole, and each file goes through CopyFileFromTemp.
LONG CStrandDef::CopyContentFromTemp() {
  Scoper scope("CStrandDef::CopyContentFromTemp()");
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(TempPath(u"*").c_str(), &entry);
  // No match means that nothing was staged, which is a success with nothing to copy.
  if (find == INVALID_HANDLE_VALUE) return SYNC_RC_OK;
  LONG result = SYNC_RC_OK;
  do {
    if (IsFolder(entry)) {
      // Targets in subfolders arrive as folders of the staging folder.
      std::u16string target = ContentFolder();
      JoinPath(target, entry.cFileName);
      if (CFileMgr::CreateFolderPath(target.c_str()) != CFileMgr::kOk ||
          CFileMgr::CopyFolder(TempPath(entry.cFileName).c_str(), target.c_str(), true) !=
              CFileMgr::kOk) {
        result = SYNC_RC_STORAGE_ERROR;
      }
    } else {
      result = CopyFileFromTemp(entry.cFileName);
    }
    // The check stands before FindNextFileW, so entry still names the item that failed. Leaving by
    // break, not by return, makes sure the find handle is closed.
    if (result != SYNC_RC_OK) {
      CeString text = LoadText(kCopyFailedString);
      text += entry.cFileName;
      TraceLog::Log(text, 1);
      break;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return result;
}

LONG CStrandDef::CopyFileFromTemp(const CeString& name) {
  if (!StorageSafe()) return SYNC_RC_STORAGE_ERROR;
  std::u16string target = ContentFolder();
  JoinPath(target, name);
  if (CFileMgr::CopyFile(TempPath(name).c_str(), target.c_str()) != CFileMgr::kOk) {
    return SYNC_RC_STORAGE_ERROR;
  }
  return SYNC_RC_OK;
}

// With the date marker, "index-date-updatedXYrest" gives a position at "rest". The skip stops at
// the terminating zero, so the position never passes the end of the text. For the comment end, the
// position is directly behind the marker.
bool CStrandDef::FindDateMarker(const char* text, const char* marker, const char** position) {
  const char* found = std::strstr(text, marker);
  if (found == nullptr) return false;
  const char* end = found + std::strlen(marker);
  if (std::strstr(marker, kDateMarker) != nullptr) {
    for (int i = 0; i < 2 && *end != 0; ++i) ++end;
  }
  *position = end;
  return true;
}

// Returns SYNC_RC_OK in every case: the stamp is only information on the page, and a page that
// cannot be read or written must not fail the sync.
LONG CStrandDef::StampIndexPage(const CeString& folder) {
  Scoper scope("CStrandDef::StampIndexPage()");
  if (!StorageAvailable()) return SYNC_RC_OK;
  std::u16string path = static_cast<const WCHAR*>(folder);
  JoinPath(path, kIndexPage);
  std::string page;
  if (!statefile::ReadAll(path.c_str(), page) || page.empty()) return SYNC_RC_OK;

  const std::string stamp = IndexStamp();
  std::string out;
  // position, kept and oldEnd all point into page, so page must not be changed before the last
  // append.
  const char* position = page.c_str();
  const char* kept = nullptr;
  // Each round copies the text up to and including the marker, adds the new stamp and drops the
  // old text through its comment end. The search then resumes behind the old stamp, so a page with
  // two markers gets two new stamps and no marker is handled twice.
  while (FindDateMarker(position, kDateMarker, &kept)) {
    const char* oldEnd = nullptr;
    // Without the end of the old stamp there is nothing to replace.
    if (!FindDateMarker(kept, kCommentEnd, &oldEnd)) break;
    out.append(position, static_cast<size_t>(kept - position));
    out += stamp;
    position = oldEnd;
  }
  // Adds what follows the last replaced stamp. If no marker was found, position is still at the
  // start and the whole page is written back unchanged.
  out.append(position);
  // The page is replaced whole, so a program ended meanwhile leaves the old
  // page or the new one.
  if (!statefile::Replace(path.c_str(), out)) {
    TraceFormat(u"CStrandDef::StampIndexPage(): %s of widget %s not stamped", path.c_str(), m_id);
  }
  return SYNC_RC_OK;
}
