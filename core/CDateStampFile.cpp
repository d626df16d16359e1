/*
 * Keeps one local time as a line of quoted CSV numbers in a file and tells how long ago it was.
 * Stamp writes the line; GetDaysSince and IsDue read it back through TicksSinceStamp and Load on
 * each call, so a stamp that did not reach the file does not count. Without a usable record,
 * GetDaysSince gives -1 and IsDue gives true.
 */
#include "core/CDateStampFile.h"

#include <vector>

#include "ce/windows.h"
#include "core/CCsvObj.h"
#include "core/CDateTime.h"
#include "core/CFileMgr.h"
#include "core/StorageGuard.h"
#include "core/mvpath.h"

namespace {

// A FILETIME tick is 100 ns: 86,400 seconds times 10,000,000.
constexpr LONGLONG kTicksPerDay = 864000000000LL;

LONGLONG Ticks(const FILETIME& time) {
  return static_cast<LONGLONG>((static_cast<ULONGLONG>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime);
}

}  // namespace

CDateStampFile::CDateStampFile(const CeString& fileName) : m_stamp{} {
  mvpath paths;
  std::u16string dataDir;
  paths.GetDataDir(dataDir);
  CombinePath(m_path, dataDir.c_str(), fileName);
}

CDateStampFile::~CDateStampFile() = default;

bool CDateStampFile::Load() {
  if (!IsDataStorageUsable()) return false;
  CFileMgr file;
  if (file.Open(m_path, CFileMgr::kModeRead, CFileMgr::kBinary) != CFileMgr::kOk) return false;
  const long size = file.GetSize();
  std::vector<char> bytes(static_cast<size_t>(size) + 2, 0);
  file.Read(bytes.data(), static_cast<size_t>(size));
  file.Close();
  std::u16string text(reinterpret_cast<const WCHAR*>(bytes.data()),
                      static_cast<size_t>(size) / sizeof(WCHAR));
  CeString line(text.c_str());
  // Missing fields become 0, so an empty file still loads; SystemTimeToFileTime then rejects its
  // month 0 in TicksSinceStamp.
  CCsvObj::CsvToSystemTime(line, &m_stamp);
  return true;
}

bool CDateStampFile::TicksSinceStamp(LONGLONG* ticks) {
  if (!Load()) return false;
  SYSTEMTIME now = {};
  GetLocalTime(&now);
  FILETIME nowTime = {};
  FILETIME stampTime = {};
  // A record that is not a date counts as no stamp at all.
  if (!SystemTimeToFileTime(&now, &nowTime) || !SystemTimeToFileTime(&m_stamp, &stampTime)) {
    return false;
  }
  *ticks = Ticks(nowTime) - Ticks(stampTime);
  return true;
}

short CDateStampFile::GetDaysSince() {
  LONGLONG ticks = 0;
  if (!TicksSinceStamp(&ticks)) return -1;
  // Counts full spans of 24 hours, not calendar days: from 23:00 to 01:00 the next night is 0.
  return static_cast<short>(ticks / kTicksPerDay);
}

bool CDateStampFile::IsDue(short days) {
  LONGLONG ticks = 0;
  if (!TicksSinceStamp(&ticks)) return true;
  // A stamp ahead of the clock (the clock was set back) does not hold the
  // job back until the clock catches up with it.
  if (ticks < 0) return true;
  // The division drops the part day: a stamp 47 hours old counts as 1, due for days = 1 but not
  // for 2.
  return ticks / kTicksPerDay >= days;
}

void CDateStampFile::Stamp() {
  CDateTime now;
  now.SetToLocalTime();
  now.CopyTo(&m_stamp);
  const CeString text = CCsvObj::SystemTimeToCsv(m_stamp);
  if (!IsDataStorageUsable()) return;
  CFileMgr file;
  if (file.Open(m_path, CFileMgr::kModeWrite, CFileMgr::kBinary) != CFileMgr::kOk) return;
  file.Write(static_cast<const WCHAR*>(text),
             static_cast<size_t>(text.GetLength()) * sizeof(WCHAR));
  file.Close();
}
