/*
 * Guards the pending-change files with a named mutex and remembers their bytes, so that a later
 * step can tell whether they changed. Take, TakeOwnRewrite and DeleteIfUnchanged hold the lock for
 * their whole run; Read and IsUnchanged take none themselves.
 */
#include "model/SubChanges.h"

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "core/mvpath.h"
#include "model/StateFile.h"

namespace subchanges {

std::u16string DataFilePath(const WCHAR* name) {
  std::u16string folder;
  mvpath().GetDataDir(folder);
  std::u16string path;
  mvpath::Join(folder.c_str(), name, path);
  return path;
}

}  // namespace subchanges

SubChangesLock::SubChangesLock() {
  m_mutex = CreateMutexW(nullptr, FALSE, subchanges::kMutexName);
  if (m_mutex == nullptr)
    throw MVException(MVERR_SUBCHANGES_MUTEX, static_cast<LONG>(GetLastError()));
  try {
    m_locker = std::make_unique<MutexLocker>(m_mutex, subchanges::kMutexWaitMs, u"SubChangesLock",
                                             subchanges::kMutexName, true, MVERR_MUTEX_TIMEOUT,
                                             MutexLocker::kNoCode);
  } catch (...) {
    // The destructor does not run when the constructor throws, so the handle is closed here.
    CloseHandle(m_mutex);
    throw;
  }
}

SubChangesLock::~SubChangesLock() {
  // The locker goes first, while its mutex handle is still open.
  m_locker.reset();
  CloseHandle(m_mutex);
}

// A missing file gives no value and an empty file an empty string, so the comparison tells them
// apart.
std::optional<std::string> PendingChangesSnapshot::Read(const std::u16string& path) {
  if (!statefile::Exists(path.c_str())) return std::nullopt;
  std::string bytes;
  statefile::ReadAll(path.c_str(), bytes);
  return bytes;
}

void PendingChangesSnapshot::Take(std::initializer_list<const WCHAR*> names) {
  SubChangesLock lock;
  m_files.clear();
  for (const WCHAR* name : names) {
    TakenFile file;
    file.path = subchanges::DataFilePath(name);
    file.content = Read(file.path);
    m_files.push_back(std::move(file));
  }
}

bool PendingChangesSnapshot::TakeOwnRewrite(const std::function<void()>& rewrite) {
  SubChangesLock lock;
  // This must be tested before the rewrite changes the files. IsTaken is needed because
  // IsUnchanged is true for an empty snapshot. The rewrite runs either way.
  const bool current = IsTaken() && IsUnchanged();
  rewrite();
  if (!current) return false;
  for (TakenFile& file : m_files) file.content = Read(file.path);
  return true;
}

std::optional<std::string> PendingChangesSnapshot::GetContent(const WCHAR* name) const {
  const std::u16string path = subchanges::DataFilePath(name);
  for (const TakenFile& file : m_files) {
    if (file.path == path) return file.content;
  }
  return std::nullopt;
}

bool PendingChangesSnapshot::IsUnchanged() const {
  for (const TakenFile& file : m_files) {
    if (Read(file.path) != file.content) return false;
  }
  return true;
}

bool PendingChangesSnapshot::DeleteIfUnchanged(std::initializer_list<const WCHAR*> names) {
  SubChangesLock lock;
  // Test and deletion share one hold of the lock, so no other holder can save in between.
  if (!IsUnchanged()) return false;
  for (const WCHAR* name : names) statefile::Remove(subchanges::DataFilePath(name).c_str());
  return true;
}
