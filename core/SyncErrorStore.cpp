/*
 * Keeps sync results in the registry, where they outlast the process that wrote them. The final
 * result lies in values of the store key itself, while each failed object has a subkey with its
 * code and system error. A store operation first takes a StoreLock on the shared named mutex and
 * keeps it until its last registry access. Writers do so inside Write, which turns an MVException
 * into a log line and false; readers let it reach their caller. Parsing, formatting and
 * classifying at the end use neither the registry nor the lock.
 */
#include "core/SyncErrorStore.h"

#include <cstdlib>
#include <functional>
#include <mutex>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

constexpr const WCHAR* kObjIdValue = u"ObjID";
constexpr const WCHAR* kEndReasonValue = u"EndReason";
constexpr const WCHAR* kCodeValue = u"MVErr";
constexpr const WCHAR* kSysErrorValue = u"SysErr";
constexpr const WCHAR* kMutexTraceName = u"store_mutex";

std::mutex g_creation;
HANDLE g_storeMutex = nullptr;

std::u16string StorePath() {
  std::u16string path = kProductKeyPath;
  JoinPath(path, kSyncErrorStoreKey);
  return path;
}

// The name is eight hex digits, so object 0x1A2B lies under "00001a2b"; StoreGetErrors parses it
// back into the id.
std::u16string ObjectPath(DWORD objectId) {
  std::u16string path = StorePath();
  std::u16string name;
  JoinPath(path, FormatString(name, u"%08lx", objectId));
  return path;
}

// Must be declared before the RegistryKey objects it protects, so that it is destroyed after them.
// GetStoreMutex can throw here, which is why the writers build it inside the function they give to
// Write.
class StoreLock {
 public:
  explicit StoreLock(const WCHAR* owner)
      : m_locker(GetStoreMutex(), kSyncErrorStoreWaitMs, owner, kMutexTraceName, true,
                 MVERR_MUTEX_TIMEOUT, MutexLocker::kNoCode) {}

 private:
  MutexLocker m_locker;
};

// Runs one write of the store; a failure is logged with what was to be
// written, and answered false.
bool Write(const WCHAR* what, DWORD objectId, const std::function<void()>& write) {
  // Only MVException is absorbed; other exceptions pass through to the caller.
  try {
    write();
    return true;
  } catch (const MVException& e) {
    std::u16string line;
    TraceLog::LogException(
        FormatString(line, u"%s() could not write the sync result of 0x%08lx", what, objectId),
        static_cast<LONG>(e.GetCode()), e.GetSysError());
    return false;
  }
}

// A missing value and a stored 0 give the same answer.
DWORD ReadDword(RegistryKey& key, const WCHAR* name) {
  DWORD value = 0;
  if (!key.GetDword(name, &value)) return 0;
  return value;
}

// One rule of the failed-step table; "any" and "server" are markers.
struct ClassRule {
  DWORD code;
  DWORD status;
  DWORD kind;
  DWORD result;
};

constexpr DWORD kAny = 0xFFFFFFFF;
constexpr DWORD kServerCode = 0xFFFFFFFE;

// Searched from the top and the first match wins, so the order matters. With status 0, code 85 on
// a user object gives kSyncErrorNoAccount because its row stands above the OBJKIND_USER row, while
// code 86 on a user object ends the session. The row with code 0 stops the search.
constexpr ClassRule kClassRules[] = {
    {49, kAny, kAny, kSyncErrorEndSession},
    {43, kAny, kAny, kSyncErrorEndSession},
    {44, kAny, kAny, kSyncErrorEndSession},
    {76, kAny, kAny, kSyncErrorEndSession},
    {77, kAny, kAny, kSyncErrorEndSession},
    {kAny, kAny, OBJKIND_UPDATE_DOWNLOAD, kSyncErrorEndSession},
    {kAny, kAny, OBJKIND_UPDATE_CHECK, kSyncErrorEndSession},
    {kAny, kAny, OBJKIND_SESSION, kSyncErrorEndSession},
    {71, 401, kAny, kSyncErrorSignIn},
    {85, kAny, kAny, kSyncErrorNoAccount},
    {kAny, kAny, OBJKIND_USER, kSyncErrorEndSession},
    {86, kAny, kAny, kSyncErrorIgnore},
    {kServerCode, 8, OBJKIND_FORGOTTEN_PASSWORD, kSyncErrorEndSession},
    {0, 0, 0, 0},
};

// A packed server code of two or more characters exceeds 256: "AB" is 0x41 * 256 + 0x42 = 16706. A
// single character stays below that and does not match kServerCode.
bool CodeMatches(DWORD rule, DWORD code) {
  if (rule == kAny) return true;
  if (rule == kServerCode) return code > 256;
  return rule == code;
}

}  // namespace

HANDLE GetStoreMutex() {
  // Keeps two threads from each creating a handle. After a failure the handle stays null, so the
  // next call tries again.
  std::lock_guard<std::mutex> lock(g_creation);
  if (g_storeMutex == nullptr) {
    g_storeMutex = CreateMutexW(nullptr, FALSE, kSyncErrorStoreMutexName);
    if (g_storeMutex == nullptr) {
      // Read before logging, whose own system calls could replace it.
      const LONG error = static_cast<LONG>(GetLastError());
      TraceLog::LogError(u"Unable to create sync error store mutex", error);
      throw MVException(MVERR_SYNC_OBJECT_CREATE, error);
    }
  }
  return g_storeMutex;
}

bool StoreClear() {
  Scoper scope("StoreClear()");
  return Write(u"StoreClear", 0, [] {
    StoreLock lock(u"StoreClear");
    RegistryKey key(StorePath().c_str(), HKEY_CURRENT_USER);
    // This removes the final result along with the object entries, as both lie under this key.
    key.DeleteTree();
  });
}

bool StoreSetObjResult(DWORD objectId, DWORD code, DWORD sysError) {
  Scoper scope("StoreSetObjResult()");
  return Write(u"StoreSetObjResult", objectId, [&] {
    StoreLock lock(u"StoreSetObjResult");
    RegistryKey key(ObjectPath(objectId).c_str(), HKEY_CURRENT_USER);
    // Success leaves no subkey behind, which lets StoreHasErrors simply count subkeys.
    if (code == 0) {
      key.DeleteTree();
      return;
    }
    key.SetDword(kCodeValue, code);
    key.SetDword(kSysErrorValue, sysError);
  });
}

bool StoreSetFinal(DWORD objectId, DWORD endReason, DWORD code, DWORD sysError) {
  Scoper scope("StoreSetFinal()");
  std::u16string line;
  TraceLog::Log(FormatString(line, u"StoreSetFinal(): Setting %x.", endReason), 4);
  return Write(u"StoreSetFinal", objectId, [&] {
    StoreLock lock(u"StoreSetFinal");
    RegistryKey key(StorePath().c_str(), HKEY_CURRENT_USER);
    // The four values are written under one lock, so a reader holding the mutex does not meet a
    // writer halfway through.
    key.SetDword(kObjIdValue, objectId);
    key.SetDword(kEndReasonValue, endReason);
    key.SetDword(kCodeValue, code);
    key.SetDword(kSysErrorValue, sysError);
  });
}

DWORD StoreGetFinal(DWORD* out) {
  Scoper scope("StoreGetFinal()");
  StoreLock lock(u"StoreGetFinal");
  RegistryKey key(StorePath().c_str(), HKEY_CURRENT_USER);
  const DWORD endReason = ReadDword(key, kEndReasonValue);
  // The caller's array needs room for three values.
  if (out != nullptr) {
    out[0] = ReadDword(key, kObjIdValue);
    out[1] = ReadDword(key, kCodeValue);
    out[2] = ReadDword(key, kSysErrorValue);
  }
  return endReason;
}

void StoreGetErrors(std::vector<SyncErrorRecord>& out) {
  Scoper scope("StoreGetErrors()");
  StoreLock lock(u"StoreGetErrors");
  RegistryKey store(StorePath().c_str(), HKEY_CURRENT_USER);
  std::vector<std::u16string> names;
  store.EnumSubkeys(names);
  for (const std::u16string& name : names) {
    SyncErrorRecord record = {};
    record.objectId = wcstoul(name.c_str(), nullptr, 16);
    RegistryKey entry(ObjectPath(record.objectId).c_str(), HKEY_CURRENT_USER);
    record.code = ReadDword(entry, kCodeValue);
    record.sysError = ReadDword(entry, kSysErrorValue);
    out.push_back(record);
  }
}

int StoreHasErrors() {
  Scoper scope("StoreHasErrors()");
  StoreLock lock(u"StoreHasErrors");
  RegistryKey store(StorePath().c_str(), HKEY_CURRENT_USER);
  std::vector<std::u16string> names;
  store.EnumSubkeys(names);
  // The result is the number of failed objects, not just a flag.
  return static_cast<int>(names.size());
}

// For "ABC-12" the code grows from 0x41 to 0x4142 to 0x414243, and the number is 12. Null or empty
// text gives 0 for both, and "ABC" without a "-" gives number 0.
void ParseServerErrorCode(const char* text, DWORD* code, DWORD* number) {
  *code = 0;
  *number = 0;
  if (text == nullptr) return;
  int i = 0;
  while (i < 4 && text[i] != '\0' && text[i] != '-') {
    *code = *code * 256 + static_cast<unsigned char>(text[i]);
    ++i;
  }
  if (text[i] != '\0') *number = static_cast<DWORD>(std::atoi(text + i + 1));
}

const char* FormatServerErrorCode(DWORD code, DWORD number, std::string& out) {
  std::string letters;
  // Takes the lowest byte and puts it in front, so 0x414243 builds "C", "BC", "ABC". Code 0 yields
  // no letters, only "-" and the number.
  for (DWORD rest = code; rest != 0; rest >>= 8) {
    letters.insert(letters.begin(), static_cast<char>(rest & 0xFF));
  }
  return FormatStringA(out, "%s-%d", letters.c_str(), number);
}

DWORD ClassifySyncError(DWORD code, DWORD sysError, DWORD objectId) {
  const DWORD kind = GetObjectKind(objectId);
  // For session and user objects a system error of 400 or more is decided before the table. A user
  // object with code 85 and system error 404 therefore ends the session, although the table would
  // give kSyncErrorNoAccount.
  if (kind == OBJKIND_SESSION && sysError >= 400) return kSyncErrorEndSession;
  if (kind == OBJKIND_USER && sysError >= 400) {
    return sysError == 401 ? kSyncErrorSignIn : kSyncErrorEndSession;
  }
  for (const ClassRule* rule = kClassRules; rule->code != 0; ++rule) {
    if (!CodeMatches(rule->code, code)) continue;
    if (rule->status != kAny && rule->status != sysError) continue;
    if (rule->kind != kAny && rule->kind != kind) continue;
    return rule->result;
  }
  return kSyncErrorRecord;
}
