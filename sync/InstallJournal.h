// The record of one install, kept in the program folder while the install
// moves entries. Each move is written down before it is made, so that an
// install cut off at any point (the installer ended, the device reset) can
// be undone, or finished once every new entry was in place, by whichever of
// the product's programs starts next. A finished install's record stays
// until everything it promises is written: the staged installer in place,
// the versions of what was installed, and no update flagged as staged.
//
// Every step is judged by what the disk shows, not by the record alone: a
// record may have been written without its move being made.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

class InstallJournal {
 public:
  static constexpr const WCHAR* kFileName = u"install.journal";
  // Held by whoever moves entries of the program folder: an install, or a
  // program putting a cut-off install right.
  static constexpr const WCHAR* kMutexName = u"Mirevo_InstallMutex";
  static constexpr DWORD kInstallLockWaitMs = 10000;

  enum class Kind : char16_t {
    kAside = u'A',  // first: the program folder's entry, second: its backup
    // first: a program folder file, second: a copy of it kept as its backup;
    // the file stays, and the new one replaces it in one step
    kCopied = u'B',
    kIn = u'I',       // first: the staged entry, second: where it goes
    kMade = u'M',     // first: a folder made for the update
    kEmptied = u'E',  // first: a staged folder whose files were all moved in
    // first: the staged installer, second: the program folder's; a copy of
    // the first goes in place of the second once the install is committed
    kInstaller = u'S',
    kCommit = u'C',  // every new entry is in place
  };
  struct Record {
    Kind kind;
    std::u16string first;
    std::u16string second;
  };

  // A test can cut the install off after the step-th record is written,
  // before its move is made.
  using StepHook = void (*)(int step);
  static void SetStepHook(StepHook hook);

  explicit InstallJournal(std::u16string programFolder);
  ~InstallJournal();
  InstallJournal(const InstallJournal&) = delete;
  InstallJournal& operator=(const InstallJournal&) = delete;

  // Starts a new record; MVException when it cannot be written.
  void Begin();
  // Writes one record down; MVException when it cannot be written.
  void Append(Kind kind, const std::u16string& first, const std::u16string& second = u"");
  const std::vector<Record>& Records() const { return m_records; }
  bool IsCommitted() const;

  // Reads the program folder's record; false when there is none or it names
  // anything outside the program folder.
  bool Load();
  // Puts back every entry the records moved, last first. False, keeping the
  // record for a later try, when an entry could not be put back.
  bool Undo();
  // After the commit: the old entries and the emptied staging folders go.
  void DropOldEntries();
  // The installer record, when the install staged an installer; null else.
  const Record* StagedInstaller() const;
  // The names, in the program folder, of the entries the install put in.
  std::vector<std::u16string> InstalledNames() const;
  // Closes and deletes the record.
  void Remove();

 private:
  void Close();

  std::u16string m_folder;
  std::u16string m_path;
  HANDLE m_file;
  std::vector<Record> m_records;
};

// Puts replacement, a file, in place of the file target in one step, so
// that target is never absent; MVException when it cannot.
void ReplaceFileInOneStep(const std::u16string& target, const std::u16string& replacement);

// Holds the install mutex for a scope when it can be had within waitMs.
class InstallLock {
 public:
  explicit InstallLock(DWORD waitMs);
  ~InstallLock();
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  bool IsHeld() const { return m_held; }

 private:
  HANDLE m_mutex;
  bool m_held = false;
};
