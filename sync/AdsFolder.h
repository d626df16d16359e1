// The data folder's ads folder and the one rule by which a new sponsor
// package takes its place, for the ad manager of any program and for the
// sync service alike. A package is unpacked in "ads_temp" and swapped in by
// the folder swap (FolderSwap.h), "ads_backup" holding the installed package
// meanwhile, so whoever meets a replacement cut off by an ended program, its
// own or another's, settles it by the same rule. The ads' object lock keeps
// two programs from replacing or settling the folder at the same time.
#pragma once

#include <string>

#include "ce/types.h"
#include "sync/FolderSwap.h"

class AdsFolder {
 public:
  static constexpr const WCHAR* kFolderName = u"ads";
  // Where installations of earlier versions of the ad manager kept the
  // installed package while the new one moved in.
  static constexpr const WCHAR* kLegacyBackupName = u"ads_old";

  explicit AdsFolder(const std::u16string& dataFolder);

  const std::u16string& GetLive() const { return m_swap.GetLive(); }
  const std::u16string& GetTemp() const { return m_swap.GetTemp(); }
  FolderSwap& GetSwap() { return m_swap; }

  // Whether a replacement was left cut off: a backup of either rule is there.
  bool IsUnsettled() const;
  // Puts the folders in order after a replacement that was cut off: the
  // package that was whole before it, or the one it had already put in
  // place. MVException 80 or 81 when the file system refuses.
  void Recover();

  // The ads' object id, the one the sync service's ads requests lock.
  static DWORD ObjectId();

 private:
  FolderSwap m_swap;
  std::u16string m_legacyBackup;
};

// Holds the ads' write lock (every count of the object lock) for a scope;
// not held when another program reads or replaces the ads.
class AdsFolderLock {
 public:
  AdsFolderLock();
  ~AdsFolderLock();
  AdsFolderLock(const AdsFolderLock&) = delete;
  AdsFolderLock& operator=(const AdsFolderLock&) = delete;

  bool IsHeld() const { return m_token != nullptr; }

 private:
  HANDLE m_token = nullptr;
};
