// The pending account changes that the main program and the sync service
// hand each other through the data folder: the change list, the category
// order and the three change markers. Every read-modify-write of them runs
// under the named mutex Mirevo_SubChangesMutex, and whoever delivers them to
// the server deletes afterwards only what is still as it was when the
// upload was built, so a change saved meanwhile is never lost.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ce/types.h"

class MutexLocker;

namespace subchanges {

// Files of the data folder.
constexpr const WCHAR* kChangesFile = u"MVSubsChanges.xml";
constexpr const WCHAR* kServerAnswerFile = u"MVSubsChangesServer.xml";
constexpr const WCHAR* kOrderFile = u"mashupCatList";
constexpr const WCHAR* kTransDateFile = u"Mirevo_SubTransDate";
constexpr const WCHAR* kSubsChangedFile = u"Subs_Changed";
constexpr const WCHAR* kOrderChangedFile = u"Mashup_Changed";
constexpr const WCHAR* kStatusFile = u"Mirevo_SubStatus";

constexpr const WCHAR* kMutexName = u"Mirevo_SubChangesMutex";
constexpr DWORD kMutexWaitMs = 5000;

// The data folder joined with name.
std::u16string DataFilePath(const WCHAR* name);

}  // namespace subchanges

// Holds Mirevo_SubChangesMutex for its life. MVException 91 (last error)
// when the mutex cannot be made, 0xFFFFFFFF when it is not obtained in time.
// The mutex is recursive, so a holder may take it again on the same thread.
class SubChangesLock {
 public:
  SubChangesLock();
  ~SubChangesLock();
  SubChangesLock(const SubChangesLock&) = delete;
  SubChangesLock& operator=(const SubChangesLock&) = delete;

 private:
  HANDLE m_mutex;
  std::unique_ptr<MutexLocker> m_locker;
};

// What a set of pending-change files held when an upload was built. An
// uploader takes it while it reads the files it sends; once the server has
// taken them, DeleteIfUnchanged removes the delivered files only when none
// of the taken files has changed since (a change saved meanwhile rewrites
// them and keeps everything for the next upload).
class PendingChangesSnapshot {
 public:
  PendingChangesSnapshot() = default;

  // Reads the named data-folder files under the lock.
  void Take(std::initializer_list<const WCHAR*> names);
  // For an uploader that rewrites the files itself while it builds the
  // body (under the lock, around its own write): when nothing else changed
  // them since Take, takes them again as they are now, so its own rewrite
  // does not count as a newer change. Answers whether it did.
  bool TakeOwnRewrite(const std::function<void()>& rewrite);
  bool IsTaken() const { return !m_files.empty(); }
  // The bytes Take read from a file (none when it did not exist or was not
  // taken): an uploader sends exactly what the snapshot holds.
  std::optional<std::string> GetContent(const WCHAR* name) const;
  // Under the lock: when every taken file still holds what Take read (a file
  // missing then must still be missing), deletes the named files and answers
  // true; otherwise deletes nothing and answers false.
  bool DeleteIfUnchanged(std::initializer_list<const WCHAR*> names);
  // The same test without the lock and without deleting.
  bool IsUnchanged() const;

 private:
  struct TakenFile {
    std::u16string path;
    std::optional<std::string> content;  // none: the file did not exist
  };
  static std::optional<std::string> Read(const std::u16string& path);

  std::vector<TakenFile> m_files;
};
