// Dated marker files in the data folder, which tell whether a periodic job
// (sponsor content, usage-log upload, catalogue refresh, update check) is
// due. A marker holds one SYSTEMTIME record (the local time of the job's last
// run) as UTF-16 little-endian text, without byte-order mark, terminator or
// line end.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"

class CDateStampFile {
 public:
  static constexpr const WCHAR* kAdPackage = u"adman_ts";
  static constexpr const WCHAR* kUsageLogUpload = u"admanlog_ts";
  static constexpr const WCHAR* kCatalogueRefresh = u"widgets_ts";
  static constexpr const WCHAR* kUpdateCheck = u"sysupd_ts";

  // MVException 93 when the data folder cannot be found.
  explicit CDateStampFile(const CeString& fileName);
  ~CDateStampFile();

  // Due when no valid stamp is stored, when the stamp lies in the future (the
  // clock was set back), or when days or more have passed since it.
  bool IsDue(short days);
  // Whole days since the stamp, -1 when none is stored.
  short GetDaysSince();
  void Stamp();
  bool Load();

 private:
  bool TicksSinceStamp(LONGLONG* ticks);

  CeString m_path;
  SYSTEMTIME m_stamp;
};
