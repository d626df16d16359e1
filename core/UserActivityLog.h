// The usage log, data\logs\MVKeltoLog.txt: user activity lines of five
// fields (screen, action, item, detail, outcome), each preceded by a
// semicolon. The usage-log upload reads and deletes the same file.
#pragma once

#include <string>

#include "core/LogFile.h"

class UserActivityLog : public LogFile {
 public:
  static constexpr const WCHAR* kFileName = u"MVKeltoLog.txt";

  UserActivityLog();
  // Builds the path and writes one line.
  UserActivityLog(const char* a, const char* b, const char* c, const char* d, const char* e);
  const WCHAR* GetPath() override { return m_path.c_str(); }

  // Null fields are written empty.
  void Log(const char* a, const char* b, const char* c, const char* d, const char* e);

 private:
  std::u16string m_path;
};
