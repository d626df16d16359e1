/*
 * Filters trace texts by the level in the registry and sends the admitted ones to the debug output
 * and the log file. The static Log functions build their text first and end in WriteAdmitted,
 * which checks for a nested trace, then the level, and only then constructs a TraceLog. Calling
 * Write on an instance skips both checks.
 */
#include "core/TraceLog.h"

#include "ce/windows.h"
#include "core/LoggerClient.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"

namespace {

// Writing a line reads the registry and resolves the data folder, whose
// failures are traced in turn; a trace started from inside another one on the
// same thread is dropped instead of recursing.
thread_local int t_traceDepth = 0;

// Counts instead of flagging, because guards overlap: WriteAdmitted raises the depth to 1, the
// TraceLog constructor to 2, and its end returns it to 1, so nested traces stay barred until the
// outer guard goes.
class TraceDepth {
 public:
  TraceDepth() { ++t_traceDepth; }
  ~TraceDepth() { --t_traceDepth; }
  TraceDepth(const TraceDepth&) = delete;
  TraceDepth& operator=(const TraceDepth&) = delete;
  static bool Nested() { return t_traceDepth > 0; }
};

const WCHAR* OrEmpty(const WCHAR* text) { return text == nullptr ? u"" : text; }

// Writes text when LOGLEVEL admits level.
void WriteAdmitted(const WCHAR* text, int level) {
  if (TraceDepth::Nested()) return;
  // Raised before the level is read: GetLogLevel opens the registry, and a trace from there would
  // otherwise come back here.
  TraceDepth depth;
  if (TraceLog::GetLogLevel() < level) return;
  TraceLog log;
  log.Write(text);
}

}  // namespace

TraceLog::TraceLog() : LogFile(true) {
  // Covers instances built outside WriteAdmitted too, while BuildPath works out the path.
  TraceDepth depth;
  BuildPath(m_path, kFileName);
}

void TraceLog::Write(const WCHAR* text) {
  text = OrEmpty(text);
  NKDbgPrintfW(u"%s\n", text);
  std::u16string line;
  FormatString(line, u" %lx %s\r", GetCurrentThreadIdCE(), text);
  LogFile::Write(line.c_str());
}

int TraceLog::GetLogLevel() {
  DWORD level = 0;
  try {
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    key.GetDword(kLogLevelValue, &level);
  } catch (const MVException&) {
    // An MVException from the key counts as level 0 and does not reach the caller.
    return 0;
  }
  return static_cast<LONG>(level);
}

void TraceLog::Log(const WCHAR* text, int level) { WriteAdmitted(OrEmpty(text), level); }

void TraceLog::LogError(const WCHAR* text, LONG error) {
  std::u16string line;
  Log(FormatString(line, u"%s (error %ld)", OrEmpty(text), error), 1);
}

void TraceLog::LogException(const WCHAR* text, LONG code, LONG sysError) {
  std::u16string line;
  Log(FormatString(line, u"%s (error %ld, %ld)", OrEmpty(text), code, sysError), 1);
}

void TraceLog::LogHttpError(int httpStatus, const WCHAR* serverCode, const WCHAR* description,
                            const WCHAR* location, int level) {
  std::u16string block;
  FormatString(block,
               u"\r\n==>HTTP Error Code - %d\r\n==>Server Error Code: %s\r\n==>Description: "
               u"%s\r\n==>Location of logged error: %s\r\n=====================",
               httpStatus, OrEmpty(serverCode), OrEmpty(description), OrEmpty(location));
  WriteAdmitted(block.c_str(), level);
}

void TraceLog::LogHttpRequestError(int status, const WCHAR* code, const WCHAR* message,
                                   const WCHAR* method, const WCHAR* url, const WCHAR* data,
                                   int level) {
  std::u16string block;
  FormatString(block,
               u"\r\n==>Http Status Code - %d\r\n==>Error Code: %s\r\n==>Error Msg: "
               u"%s\r\n==>Request Method: %s\r\n==>Request URL: %s\r\n",
               status, OrEmpty(code), OrEmpty(message), OrEmpty(method), OrEmpty(url));
  // Appended, not formatted, so the length of the data causes no further formatting attempts.
  block += u"==>Request Data: ";
  block += OrEmpty(data);
  block += u"\r\n=====================";
  WriteAdmitted(block.c_str(), level);
}

void TraceLog::LogEnter(std::u16string& out, const WCHAR* name, const WCHAR* a, const WCHAR* b) {
  // out receives the text without the arrows, whatever the level: name "Open", a null and b "x"
  // give "Open, x".
  out = OrEmpty(name);
  if (a != nullptr) {
    out += u", ";
    out += a;
  }
  if (b != nullptr) {
    out += u", ";
    out += b;
  }
  Log((u">>>>> " + out).c_str(), 4);
}

void TraceLog::LogExit(const WCHAR* text) {
  Log((std::u16string(u"<<<<< ") + OrEmpty(text)).c_str(), 4);
}
