#include "sync/FolderSwap.h"

#include <functional>
#include <initializer_list>
#include <vector>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "model/ObjectNumber.h"
#include "sync/AdsFolder.h"

namespace {

void LogFolder(const WCHAR* format, const std::u16string& folder, int level) {
  std::u16string line;
  TraceLog::Log(FormatString(line, format, folder.c_str()), level);
}

void LogFailure(const WCHAR* format, const std::u16string& folder, const MVException& e) {
  std::u16string line;
  TraceLog::LogException(FormatString(line, format, folder.c_str()), static_cast<LONG>(e.GetCode()),
                         e.GetSysError());
}

}  // namespace

FolderSwap::FolderSwap(const WCHAR* liveFolder) : m_live(liveFolder == nullptr ? u"" : liveFolder) {
  while (!m_live.empty() && m_live.back() == u'\\') m_live.pop_back();
  m_temp = m_live + kTempSuffix;
  m_backup = m_live + kBackupSuffix;
}

bool FolderSwap::Exists(const std::u16string& folder) {
  return MVFileWin::IsDirectory(folder.c_str());
}

bool FolderSwap::Recover() {
  Scoper scope("FolderSwap::Recover()");
  if (!Exists(m_backup)) return false;
  // The temporary folder is still there only when the swap was cut off
  // before the new content moved in: the backup is the whole old content,
  // and a live folder is one that somebody made meanwhile.
  if (Exists(m_temp) || !Exists(m_live)) {
    LogFolder(u"Sync--> FolderSwap::Recover() restoring the backup of '%s'", m_live, 2);
    if (Exists(m_live)) MVFileWin::DeleteDirectoryAndContents(m_live.c_str());
    MVFileWin::MoveDirectory(m_backup.c_str(), m_live.c_str());
    return true;
  }
  // Cut off after the new content was in place.
  LogFolder(u"Sync--> FolderSwap::Recover() removing the old backup of '%s'", m_live, 2);
  MVFileWin::DeleteDirectoryAndContents(m_backup.c_str());
  return false;
}

void FolderSwap::PrepareTemp() {
  Scoper scope("FolderSwap::PrepareTemp()");
  if (Exists(m_temp)) {
    LogFolder(u"Sync--> FolderSwap::PrepareTemp() clearing '%s'", m_temp, 3);
    MVFileWin::DeleteDirectoryAndContents(m_temp.c_str());
  }
  // The widgets folder itself is made by the first content that arrives: an
  // installation lays down the data folder without it.
  const size_t parent = m_temp.find_last_of(u'\\');
  if (parent != std::u16string::npos && parent > 0) {
    CFileMgr::CreateFolderPath(CeString(m_temp.substr(0, parent).c_str()));
  }
  MVFileWin::CreateDirectory(m_temp.c_str());
}

void FolderSwap::DiscardTemp() {
  Scoper scope("FolderSwap::DiscardTemp()");
  if (!Exists(m_temp)) return;
  try {
    MVFileWin::DeleteDirectoryAndContents(m_temp.c_str());
  } catch (const MVException& e) {
    LogFailure(u"Sync--> FolderSwap::DiscardTemp() could not delete '%s'", m_temp, e);
  }
}

void FolderSwap::Swap() {
  Scoper scope("FolderSwap::Swap()");
  if (Exists(m_backup)) MVFileWin::DeleteDirectoryAndContents(m_backup.c_str());
  const bool hadLive = Exists(m_live);
  if (hadLive) MVFileWin::MoveDirectory(m_live.c_str(), m_backup.c_str());
  try {
    MVFileWin::MoveDirectory(m_temp.c_str(), m_live.c_str());
  } catch (const MVException& e) {
    LogFailure(u"Sync--> FolderSwap::Swap() could not move the new content into '%s'", m_live, e);
    if (hadLive) {
      try {
        MVFileWin::MoveDirectory(m_backup.c_str(), m_live.c_str());
      } catch (const MVException& restore) {
        // The next Recover brings it back.
        LogFailure(u"Sync--> FolderSwap::Swap() could not restore '%s' yet", m_live, restore);
      }
    }
    throw;
  }
  if (!hadLive) return;
  try {
    MVFileWin::DeleteDirectoryAndContents(m_backup.c_str());
  } catch (const MVException& e) {
    LogFailure(u"Sync--> FolderSwap::Swap() could not delete the backup of '%s'", m_live, e);
  }
}

void RecoverInterruptedSwaps() {
  Scoper scope("RecoverInterruptedSwaps()");
  // A folder is settled only under the write locks of the requests that
  // change it, so that no phase still at work in it is raced; a folder in
  // use is left to the next request that uses it.
  auto settle = [](const std::u16string& live, std::initializer_list<DWORD> users,
                   const std::function<void()>& recover) {
    std::vector<HANDLE> locks;
    for (DWORD id : users) {
      HANDLE lock = MirevoUserObject::WriteLock(id);
      if (lock == nullptr) break;
      locks.push_back(lock);
    }
    if (locks.size() == users.size()) {
      try {
        recover();
      } catch (const MVException& e) {
        LogFailure(u"Sync--> RecoverInterruptedSwaps() could not settle '%s'", live, e);
      }
    } else {
      LogFolder(u"Sync--> RecoverInterruptedSwaps() '%s' is in use", live, 2);
    }
    for (HANDLE lock : locks) MirevoUserObject::WriteUnlock(lock);
  };
  auto swapOf = [](const std::u16string& live) {
    return [live] { FolderSwap(live.c_str()).Recover(); };
  };
  try {
    mvpath paths;
    std::u16string widgets;
    paths.GetWidgetsDir(widgets);
    const std::u16string suffix = FolderSwap::kBackupSuffix;
    for (std::u16string entry : MVFileWin::ListDirectoryContents(widgets.c_str(), false)) {
      if (entry.empty() || entry.back() != u'\\') continue;
      entry.pop_back();
      if (entry.size() <= suffix.size() ||
          entry.compare(entry.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      const std::u16string live = entry.substr(0, entry.size() - suffix.size());
      DWORD number = 0;
      if (!ParsePlainDecimal(live.substr(live.rfind(u'\\') + 1).c_str(), number)) continue;
      settle(live, {MakeObjID(number, OBJKIND_WIDGET)}, swapOf(live));
    }
    std::u16string data;
    paths.GetDataDir(data);
    AdsFolder ads(data);
    settle(ads.GetLive(), {AdsFolder::ObjectId()}, [&ads] { ads.Recover(); });
    // The check writes its list there, the update stages its packages.
    std::u16string update;
    paths.GetUpdateDir(update);
    settle(update, {MakeObjID(0, OBJKIND_UPDATE_CHECK), MakeObjID(0, OBJKIND_UPDATE_DOWNLOAD)},
           swapOf(update));
  } catch (const std::exception&) {
    TraceLog::Log(u"Sync--> RecoverInterruptedSwaps() stopped early", 1);
  }
}
