// A second program for the tests of the sync lock, the status queues and
// the update steps. Installed as Mirevo.exe it owns the main program's
// channels; under another name it owns none. Reports through values under
// the product key's Test\Helper subkey and waits there for Release.
//
//   (none)          report Started: its own device path, and CommandLine
//   launched_from_installer, restart_mirevo   the same
//   wait            report Running, wait
//   lock            Lock, report Locked, wait, Unlock
//   source <name>   LockSource(name), report Source, wait
//   listen          record LockStatus calls as "state,reason;" in Notices
//   status          a status queue whose listener records its calls in Calls
//                   and answers IsCancelled from the value Cancelled, and
//                   whose cancel handler records "OnCancel;"
//   cycle           make and delete the sync lock five times, report Cycled
#include <string>

#include "ce/windows.h"
#include "core/CeString.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"
#include "sync/CSyncFlag.h"
#include "sync/CSyncStatusQ.h"
#include "sync/SyncCancelHandler.h"
#include "sync/SyncLockListener.h"
#include "ui/ProgressListener.h"

namespace {

constexpr const WCHAR* kHelperKey = u"Software\\VeltraGroup\\Mirevo\\Test\\Helper\\";

RegistryKey& Report() {
  static RegistryKey key(kHelperKey, HKEY_CURRENT_USER);
  return key;
}

void WaitForRelease() {
  DWORD release = 0;
  for (int i = 0; i < 2000 && !(Report().GetDword(u"Release", &release) && release != 0); ++i) {
    Sleep(10);
  }
}

void Append(const WCHAR* name, const std::u16string& text) {
  std::u16string value;
  Report().GetString(name, value);
  value += text;
  Report().SetString(name, value.c_str());
}

class NoticeRecorder : public SyncLockListener {
 public:
  void LockStatus(LONG state, SHORT reason) override {
    std::u16string text;
    Append(u"Notices", FormatString(text, u"%d,%d;", state, reason));
  }
};

class StatusRecorder : public ProgressListener, public SyncCancelHandler {
 public:
  void SyncComplete(LONG result) override { Record(u"SyncComplete %d;", result); }
  void SetText1(CeString text) override { RecordText(u"SetText1 %s;", text); }
  void SetProgress1(LONG position, LONG range) override {
    Record(u"SetProgress1 %d %d;", position, range);
  }
  void SetText2(CeString text) override { RecordText(u"SetText2 %s;", text); }
  void SetProgress2(LONG position, LONG range) override {
    Record(u"SetProgress2 %d %d;", position, range);
  }
  BOOL IsCancelled() override {
    DWORD cancelled = 0;
    Report().GetDword(u"Cancelled", &cancelled);
    return cancelled != 0;
  }
  void OnCancel() override { Append(u"Calls", u"OnCancel;"); }

 private:
  void Record(const WCHAR* format, LONG a, LONG b = 0) {
    std::u16string text;
    Append(u"Calls", FormatString(text, format, a, b));
  }
  void RecordText(const WCHAR* format, const CeString& value) {
    std::u16string text;
    Append(u"Calls", FormatString(text, format, static_cast<const WCHAR*>(value)));
  }
};

}  // namespace

int WinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
  std::u16string line = commandLine;
  if (line.empty() || line == u"launched_from_installer" || line == u"restart_mirevo") {
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    Report().SetString(u"CommandLine", line.c_str());
    Report().SetString(u"Started", path);
  } else if (line == u"wait") {
    Report().SetDword(u"Running", 1);
    WaitForRelease();
  } else if (line == u"lock") {
    Report().SetDword(u"Locked", CSyncFlag::GetInstance()->Lock() ? 1 : 0);
    WaitForRelease();
    CSyncFlag::GetInstance()->Unlock(false);
    CSyncFlag::DestroyInstance();
  } else if (line.rfind(u"source ", 0) == 0) {
    const CeString name(line.substr(7).c_str());
    Report().SetDword(u"Source", CSyncFlag::GetInstance()->LockSource(name) ? 1 : 0);
    WaitForRelease();
    CSyncFlag::DestroyInstance();
  } else if (line == u"listen") {
    NoticeRecorder recorder;
    CSyncFlag::GetInstance()->AddListener(&recorder);
    Report().SetDword(u"Ready", 1);
    WaitForRelease();
    CSyncFlag::GetInstance()->RemoveListener(&recorder);
    CSyncFlag::DestroyInstance();
  } else if (line == u"status") {
    StatusRecorder recorder;
    CSyncStatusQ queues;
    queues.SetListener(&recorder);
    queues.SetCancelHandler(&recorder);
    Report().SetDword(u"Ready", 1);
    WaitForRelease();
  } else if (line == u"cycle") {
    for (int i = 0; i < 5; ++i) {
      CSyncFlag::GetInstance();
      Sleep(50);
      CSyncFlag::DestroyInstance();
    }
    Report().SetDword(u"Cycled", 1);
  }
  return 0;
}
