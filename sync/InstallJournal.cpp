/*
 * Keeps a record, in a file of the program folder, of the steps of an installation, so that they
 * can be undone or tidied up even by a later process. Begin starts an empty file and Append adds
 * one line per step; Load reads the lines back into the same record list. From that list Undo
 * walks backwards to restore the old entries, while DropOldEntries deletes the backups and so
 * gives up that way back. A named mutex, held through InstallLock, lets one holder work at a time.
 */
#include "sync/InstallJournal.h"

#include <atomic>
#include <set>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

std::atomic<InstallJournal::StepHook> g_stepHook{nullptr};

constexpr char16_t kFieldSeparator = u'\t';
constexpr char16_t kLineEnd = u'\n';

bool Exists(const std::u16string& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The source decides between a folder and a file move, so it must still exist when this is called.
void MoveEntry(const std::u16string& from, const std::u16string& to) {
  if (MVFileWin::IsDirectory(from.c_str())) {
    MVFileWin::MoveDirectory(from.c_str(), to.c_str());
  } else {
    MVFileWin::MoveFile(from.c_str(), to.c_str());
  }
}

void DeleteEntry(const std::u16string& path) {
  if (MVFileWin::IsDirectory(path.c_str())) {
    MVFileWin::DeleteDirectoryAndContents(path.c_str());
  } else {
    MVFileWin::DeleteFile(path.c_str());
  }
}

void LogFailure(const WCHAR* text, const MVException& e) {
  TraceLog::LogException(text, static_cast<LONG>(e.GetCode()), e.GetSysError());
}

// Load casts a character from the file to Kind only after this test, so Undo's switch meets known
// kinds only.
bool IsKind(char16_t c) {
  using Kind = InstallJournal::Kind;
  for (Kind kind : {Kind::kAside, Kind::kCopied, Kind::kIn, Kind::kMade, Kind::kEmptied,
                    Kind::kInstaller, Kind::kCommit}) {
    if (c == static_cast<char16_t>(kind)) return true;
  }
  return false;
}

}  // namespace

// DeleteAndRenameFile puts the replacement's content into the target and removes the replacement,
// so the target's name is not given up in a separate step before.
void ReplaceFileInOneStep(const std::u16string& target, const std::u16string& replacement) {
  if (!DeleteAndRenameFile(target.c_str(), replacement.c_str())) {
    throw MVException(MVERR_FILE_CREATE, static_cast<LONG>(GetLastError()));
  }
}

void InstallJournal::SetStepHook(StepHook hook) { g_stepHook = hook; }

// Trailing separators go because Load and InstalledNames count on exactly one after the folder; a
// lone "\" stays.
InstallJournal::InstallJournal(std::u16string programFolder)
    : m_folder(std::move(programFolder)), m_file(INVALID_HANDLE_VALUE) {
  while (m_folder.size() > 1 && m_folder.back() == u'\\') m_folder.pop_back();
  m_path = m_folder;
  JoinPath(m_path, kFileName);
}

InstallJournal::~InstallJournal() { Close(); }

void InstallJournal::Close() {
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
}

void InstallJournal::Begin() {
  Close();
  m_records.clear();
  // CREATE_ALWAYS empties an earlier journal, so whatever that one could still undo must be
  // settled before Begin. Others may read the file while it is open, but not write or delete it.
  m_file = CreateFileW(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) {
    throw MVException(MVERR_FILE_CREATE, static_cast<LONG>(GetLastError()));
  }
}

// One line is the kind character, a tab, the first path, a tab, the second path and a line end.
// The record joins m_records only once the whole line is written, so a failed write throws and
// leaves the list unchanged. After Load or Close there is no open file, and Append throws until
// Begin is called.
void InstallJournal::Append(Kind kind, const std::u16string& first, const std::u16string& second) {
  std::u16string line(1, static_cast<char16_t>(kind));
  line += kFieldSeparator;
  line += first;
  line += kFieldSeparator;
  line += second;
  line += kLineEnd;
  const DWORD bytes = static_cast<DWORD>(line.size() * sizeof(char16_t));
  DWORD written = 0;
  if (m_file == INVALID_HANDLE_VALUE || !WriteFile(m_file, line.data(), bytes, &written, nullptr) ||
      written != bytes) {
    throw MVException(MVERR_FILE_WRITE, static_cast<LONG>(GetLastError()));
  }
  m_records.push_back(Record{kind, first, second});
  // The hook runs last, with the number of records so far, counting this one.
  if (StepHook hook = g_stepHook.load()) hook(static_cast<int>(m_records.size()));
}

bool InstallJournal::IsCommitted() const {
  for (const Record& record : m_records) {
    if (record.kind == Kind::kCommit) return true;
  }
  return false;
}

bool InstallJournal::Load() {
  Close();
  m_records.clear();
  HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // A missing journal gives false, just as a malformed one does; an empty file gives true with no
  // records.
  if (file == INVALID_HANDLE_VALUE) return false;
  std::u16string text;
  char16_t block[1024];
  DWORD read = 0;
  while (ReadFile(file, block, sizeof(block), &read, nullptr) && read > 0) {
    text.append(block, read / sizeof(char16_t));
  }
  CloseHandle(file);

  // Only the folder the record lies in may be touched by it.
  const std::u16string inside = m_folder + u"\\";
  auto isInside = [&](const std::u16string& path) {
    // The separator at the end of inside keeps "\Mirevo2\a" from passing as part of "\Mirevo", and
    // the size test refuses the folder itself. Case is ignored, as in the file system.
    return path.size() > inside.size() &&
           _wcsnicmp(path.c_str(), inside.c_str(), inside.size()) == 0;
  };
  // A line cut off by the end of its writer had no move made after it.
  size_t start = 0;
  for (size_t end = text.find(kLineEnd); end != std::u16string::npos;
       start = end + 1, end = text.find(kLineEnd, start)) {
    const std::u16string line = text.substr(start, end - start);
    const size_t tab1 = line.find(kFieldSeparator);
    const size_t tab2 = tab1 == std::u16string::npos ? tab1 : line.find(kFieldSeparator, tab1 + 1);
    // The kind is a single character, so the first tab must be at index 1 and the first path
    // starts at 2. With the second tab at 9, that path is the 7 characters from 2 to 8.
    if (tab1 != 1 || tab2 == std::u16string::npos || !IsKind(line[0])) return false;
    Record record{static_cast<Kind>(line[0]), line.substr(2, tab2 - 2), line.substr(tab2 + 1)};
    if (record.kind != Kind::kCommit && !isInside(record.first)) return false;
    if (!record.second.empty() && !isInside(record.second)) return false;
    m_records.push_back(std::move(record));
  }
  return true;
}

// Each case looks at what exists on disk before it acts, because a record may stand for a step
// that never happened or was already undone. A failure is logged and the walk goes on, so one
// stuck entry does not keep the others from going back; the result is then false.
bool InstallJournal::Undo() {
  bool whole = true;
  // Files that stay in place while they are replaced: they go back the same
  // way, from their backups.
  std::set<std::u16string> copied;
  for (const Record& record : m_records) {
    if (record.kind == Kind::kCopied) copied.insert(record.first);
  }
  // Backwards, so that later steps free the names that earlier ones need: a new entry leaves its
  // target before the old one set aside returns there, and a made folder loses its recorded
  // entries before it is deleted.
  for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
    try {
      switch (it->kind) {
        case Kind::kIn:
          // Made when the staged entry is gone and the target is there.
          if (Exists(it->second) && !Exists(it->first)) {
            // For a file listed as kCopied the target must not vanish, so the new content is only
            // copied back to staging. The kCopied record, reached later in this walk, then
            // replaces the target from its backup.
            if (copied.count(it->second) != 0) {
              MVFileWin::CopyFile(it->second.c_str(), it->first.c_str());
            } else {
              MoveEntry(it->second, it->first);
            }
          }
          break;
        case Kind::kCopied:
          // The backup holds the old file; a copy cut off left none.
          if (Exists(it->second)) {
            if (Exists(it->first)) {
              ReplaceFileInOneStep(it->first, it->second);
            } else {
              MoveEntry(it->second, it->first);
            }
          }
          break;
        case Kind::kAside:
          if (Exists(it->second) && !Exists(it->first)) MoveEntry(it->second, it->first);
          break;
        case Kind::kMade:
          if (MVFileWin::IsDirectory(it->first.c_str())) {
            MVFileWin::DeleteDirectory(it->first.c_str());
          }
          break;
        case Kind::kEmptied:
        case Kind::kInstaller:
        case Kind::kCommit:
          break;
      }
    } catch (const MVException& e) {
      LogFailure(u"InstallJournal::Undo() could not put an entry back.", e);
      whole = false;
    }
  }
  return whole;
}

// After this Undo has no backups left to restore from. A backup that cannot be deleted is logged
// and skipped.
void InstallJournal::DropOldEntries() {
  for (const Record& record : m_records) {
    const bool backup = record.kind == Kind::kAside || record.kind == Kind::kCopied;
    if (!backup || !Exists(record.second)) continue;
    try {
      DeleteEntry(record.second);
    } catch (const MVException& e) {
      LogFailure(u"InstallJournal::DropOldEntries() could not delete a backup.", e);
    }
  }
  for (auto it = m_records.rbegin(); it != m_records.rend(); ++it) {
    if (it->kind != Kind::kEmptied || !MVFileWin::IsDirectory(it->first.c_str())) continue;
    try {
      MVFileWin::DeleteDirectoryAndContents(it->first.c_str());
    } catch (const MVException&) {
      // Only an empty staging folder is left behind.
    }
  }
}

// The pointer leads into m_records, so it must not be used after Begin or Load, which clear the
// list.
const InstallJournal::Record* InstallJournal::StagedInstaller() const {
  for (const Record& record : m_records) {
    if (record.kind == Kind::kInstaller) return &record;
  }
  return nullptr;
}

// Collects the top-level names under the program folder that received or became new entries, each
// once regardless of case.
std::vector<std::u16string> InstallJournal::InstalledNames() const {
  std::vector<std::u16string> names;
  const size_t start = m_folder.size() + 1;
  for (const Record& record : m_records) {
    if (record.kind != Kind::kIn && record.kind != Kind::kMade) continue;
    const std::u16string& target = record.kind == Kind::kIn ? record.second : record.first;
    if (target.size() <= start) continue;
    // With the folder "\Mirevo" start is 8, so "\Mirevo\skins\a.png" gives "skins". Without a
    // further separator find returns npos, and the huge length takes the rest of the path.
    const std::u16string name = target.substr(start, target.find(u'\\', start) - start);
    bool known = false;
    for (const std::u16string& other : names)
      known = known || _wcsicmp(other.c_str(), name.c_str()) == 0;
    if (!known) names.push_back(name);
  }
  return names;
}

void InstallJournal::Remove() {
  // The open handle does not share deletion, so the file could not be deleted before it is closed.
  Close();
  DeleteFileW(m_path.c_str());
}

InstallLock::InstallLock(DWORD waitMs)
    : m_mutex(CreateMutexW(nullptr, FALSE, InstallJournal::kMutexName)) {
  if (m_mutex == nullptr) return;
  const DWORD result = WaitForSingleObject(m_mutex, waitMs);
  // WAIT_ABANDONED also grants ownership: the previous holder's thread ended without releasing the
  // mutex. A timeout leaves the lock not held, which the caller has to check.
  m_held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

InstallLock::~InstallLock() {
  if (m_mutex == nullptr) return;
  // A mutex belongs to the thread that waited for it, so the lock must be destroyed on the thread
  // that created it.
  if (m_held) ReleaseMutex(m_mutex);
  CloseHandle(m_mutex);
}
