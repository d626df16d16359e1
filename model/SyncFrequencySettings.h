// The user's sync schedule, one line in Mirevo_Frequency in the data folder:
// the schedule code ("0" never, "48", "24", "8", "4", "3", "1" syncs a day,
// "999" at set times) and four start times in half-hours after midnight,
// "-1" for none. The schedule dialog edits it; the sync service reads it.
#pragma once

#include "core/CCsvObj.h"
#include "core/CeString.h"

class SyncFrequencySettings : public CCsvObj {
 public:
  static constexpr const WCHAR* kFileName = u"Mirevo_Frequency";
  static constexpr const WCHAR* kNoStartTime = u"-1";
  static constexpr UINT kNeverString = 411;
  static constexpr int kStartTimes = 4;

  // folder: the folder of the file (the schedule dialog passes the data
  // folder).
  explicit SyncFrequencySettings(const CeString& folder);
  ~SyncFrequencySettings() override;

  CeString GetFrequency() const { return m_frequency; }
  void SetFrequency(const CeString& frequency) { m_frequency = frequency; }
  CeString GetStartTime1() const { return m_startTimes[0]; }
  CeString GetStartTime2() const { return m_startTimes[1]; }
  CeString GetStartTime3() const { return m_startTimes[2]; }
  CeString GetStartTime4() const { return m_startTimes[3]; }
  void SetStartTime1(const CeString& time) { m_startTimes[0] = time; }
  void SetStartTime2(const CeString& time) { m_startTimes[1] = time; }
  void SetStartTime3(const CeString& time) { m_startTimes[2] = time; }
  void SetStartTime4(const CeString& time) { m_startTimes[3] = time; }

  // Start time n (1 to 4) as a number. Some writers put an unset time as
  // the unsigned form of -1 ("4294967295"): both read as -1, as does a
  // missing or unreadable time.
  LONG GetStartTimeValue(int n) const;
  static LONG ParseStartTime(const WCHAR* text);

  // Missing file: the values stay; empty file: the frequency becomes the
  // text "Never" (no code, so the dialog shows its first choice).
  void Load();
  // Replaces the file with the line; nothing when it cannot be written.
  void Save();
  // Takes the five fields present on the line; a field the line lacks
  // keeps its value.
  void LoadObject(CeString line);
  void SaveObject(CeString& out) const;

 private:
  CeString m_frequency;
  CeString m_startTimes[kStartTimes];
  CeString m_folder;
};
