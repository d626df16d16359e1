/*
 * Fills one SYSTEMTIME from the local clock, the UTC clock or a caller's copy, and formats
 * whatever was set last as date, space and time.
 */
#include "core/CDateTime.h"

#include <string>

#include "ce/windows.h"

namespace {
constexpr int kPartChars = 50;
}

CDateTime::CDateTime() : m_time{} {}

void CDateTime::SetToLocalTime() { GetLocalTime(&m_time); }

void CDateTime::SetToSystemTime() { GetSystemTime(&m_time); }

void CDateTime::CopyTo(SYSTEMTIME* time) const { *time = m_time; }

void CDateTime::CopyFrom(const SYSTEMTIME& time) { m_time = time; }

void CDateTime::Format(CeString& out, int style) const {
  const bool dateTime = style == kStyleDateTime;
  WCHAR date[kPartChars] = {};
  WCHAR time[kPartChars] = {};
  // Single M and d add no leading zero, while HH, mm and ss pad to two digits: 5 March 2010 at
  // 7:08:09 gives 2010-3-5 07:08:09.
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, &m_time, dateTime ? u"yyyy'-'M'-'d" : u"", date,
                 kPartChars);
  GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &m_time, dateTime ? u"HH':'mm':'ss" : u"", time,
                 kPartChars);
  std::u16string text = date;
  text += u" ";
  text += time;
  out = text.c_str();
}
