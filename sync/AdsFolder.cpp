/*
 * Judges by which folders exist whether a replacement of the ads was cut off and how to settle it,
 * and holds the ads' object lock for a scope. Neither IsUnsettled nor Recover takes that lock, so
 * a caller holds an AdsFolderLock around Recover.
 */
#include "sync/AdsFolder.h"

#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/MirevoUserObject.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"

namespace {

std::u16string Join(const std::u16string& folder, const WCHAR* name) {
  std::u16string path;
  mvpath::Join(folder.c_str(), name, path);
  return path;
}

}  // namespace

AdsFolder::AdsFolder(const std::u16string& dataFolder)
    : m_swap(Join(dataFolder, kFolderName).c_str()),
      m_legacyBackup(Join(dataFolder, kLegacyBackupName)) {}

bool AdsFolder::IsUnsettled() const {
  return FolderSwap::Exists(m_swap.GetBackup()) || FolderSwap::Exists(m_legacyBackup);
}

void AdsFolder::Recover() {
  Scoper scope("AdsFolder::Recover()");
  // The swap goes first, so the test for a live folder below sees its outcome.
  m_swap.Recover();
  if (!FolderSwap::Exists(m_legacyBackup)) return;
  // The earlier rule moved the package aside and the new one straight in:
  // with the live folder there the new package was in place.
  if (FolderSwap::Exists(GetLive())) {
    TraceLog::Log(u"Sync--> AdsFolder::Recover() removing the ads left aside", 2);
    MVFileWin::DeleteDirectoryAndContents(m_legacyBackup.c_str());
  } else {
    TraceLog::Log(u"Sync--> AdsFolder::Recover() putting back the ads left aside", 2);
    MVFileWin::MoveDirectory(m_legacyBackup.c_str(), GetLive().c_str());
  }
}

DWORD AdsFolder::ObjectId() { return MakeObjID(0, OBJKIND_ADS); }

AdsFolderLock::AdsFolderLock() {
  // A refused lock ends as a null token and not as an exception, so the holder must ask IsHeld()
  // before touching the folder.
  try {
    m_token = MirevoUserObject::WriteLock(AdsFolder::ObjectId());
  } catch (const MVException&) {
    m_token = nullptr;
  }
}

AdsFolderLock::~AdsFolderLock() {
  if (m_token != nullptr) MirevoUserObject::WriteUnlock(m_token);
}
