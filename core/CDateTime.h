// A SYSTEMTIME with the clock readers and the one date-time text the server
// transactions send ("2009-4-16 14:05:09").
#pragma once

#include "ce/types.h"
#include "core/CeString.h"

class CDateTime {
 public:
  static constexpr int kStyleDateTime = 1;

  CDateTime();
  void SetToLocalTime();
  void SetToSystemTime();  // UTC
  void CopyTo(SYSTEMTIME* time) const;
  void CopyFrom(const SYSTEMTIME& time);
  // Style 1: "yyyy-M-d HH:mm:ss" in the user's locale.
  void Format(CeString& out, int style) const;

 private:
  SYSTEMTIME m_time;
};
