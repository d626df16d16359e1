// Replaces a live content folder (a widget's, the ads, the staged update)
// with a folder built beside it, so that a program ended at any instruction
// leaves the old content or the new one whole, never a part of either. The
// sync service and the in-process sync both swap and recover through it.
//
// New content is built in "<live>_temp". The swap renames the live folder
// to "<live>_backup", renames the temporary folder into its place and only
// then deletes the backup; a rename is one step on the device's file
// system. Recover finishes or undoes a swap that was cut off: while the
// temporary folder is still there (or the live folder is gone) the backup
// comes back; once the new content has moved in, the backup goes.
#pragma once

#include <string>

#include "ce/types.h"

class FolderSwap {
 public:
  static constexpr const WCHAR* kTempSuffix = u"_temp";
  static constexpr const WCHAR* kBackupSuffix = u"_backup";

  explicit FolderSwap(const WCHAR* liveFolder);

  const std::u16string& GetLive() const { return m_live; }
  const std::u16string& GetTemp() const { return m_temp; }
  const std::u16string& GetBackup() const { return m_backup; }

  // Puts the folders in order after a swap that was cut off. True when a
  // backup was restored as the live folder (replacing a live folder made
  // after the cut). MVException 80 or 81 when the
  // file system refuses.
  bool Recover();
  // Deletes what an earlier run left in the temporary folder and creates it
  // empty, so that nothing of that run is mixed into the new content.
  void PrepareTemp();
  // Deletes the temporary folder when there is one; never raises.
  void DiscardTemp();
  // Puts the temporary folder in the live folder's place. On failure the
  // live folder is as it was and the MVException passes on (80, or 81 when
  // the old backup cannot be cleared first); a backup that cannot be
  // deleted afterwards is only logged and goes at the next Recover.
  void Swap();

  static bool Exists(const std::u16string& folder);

 private:
  std::u16string m_live;
  std::u16string m_temp;
  std::u16string m_backup;
};

// Settles every swap that an ended program left half done: each widget
// folder (under the widget's write lock; a widget in use is left to its
// next sync), the ads and the staged update. Logs what fails; never raises.
void RecoverInterruptedSwaps();
