/*
 * Turns five fields into one usage line and hands it to WriteLine, with the path built beforehand.
 */
#include "core/UserActivityLog.h"

#include "core/TextHelpers.h"

namespace {

const char* OrEmpty(const char* text) { return text == nullptr ? "" : text; }

}  // namespace

UserActivityLog::UserActivityLog() { BuildPath(m_path, kFileName); }

UserActivityLog::UserActivityLog(const char* a, const char* b, const char* c, const char* d,
                                 const char* e) {
  BuildPath(m_path, kFileName);
  Log(a, b, c, d, e);
}

void UserActivityLog::Log(const char* a, const char* b, const char* c, const char* d,
                          const char* e) {
  std::string line;
  // A null keeps its semicolon, so the fields stay in position: "a", null, "c", "d", "e" give
  // ";a;;c;d;e".
  FormatStringA(line, ";%s;%s;%s;%s;%s", OrEmpty(a), OrEmpty(b), OrEmpty(c), OrEmpty(d),
                OrEmpty(e));
  WriteLine(line.c_str());
}
