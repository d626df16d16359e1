// Process snapshots from the device server's process table.
#include <cstring>
#include <vector>

#include "ce/lasterror.h"
#include "ce/thread.h"
#include "ce/tlhelp32.h"
#include "kernel/HandleTable.h"
#include "kernel/ServerLink.h"

namespace {

// The list is filled once, when the snapshot is made, so processes that start or end later do not
// disturb a walk. The walk position lives here too, so everyone who uses the handle moves the same
// cursor.
class Snapshot : public ce::kernel::KernelObject {
 public:
  const char* TypeName() const override { return "snapshot"; }
  std::vector<PROCESSENTRY32W> entries;
  std::size_t next = 0;
};

BOOL Next(HANDLE snapshot, LPPROCESSENTRY32W entry, bool first) {
  auto list = ce::kernel::LookupHandleAs<Snapshot>(snapshot);
  if (!list) return FALSE;
  // The caller must set dwSize before the call. This is checked before the cursor moves, so a
  // rejected call does not skip an entry.
  if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (first) list->next = 0;
  if (list->next >= list->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  // The copy overwrites dwSize with the stored one, so the caller's own value, which may be
  // larger, is put back afterwards.
  const DWORD size = entry->dwSize;
  std::memcpy(entry, &list->entries[list->next++], sizeof(PROCESSENTRY32W));
  entry->dwSize = size;
  return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  auto snapshot = std::make_shared<Snapshot>();
  // Without this flag the handle is still valid but its list is empty, so the first
  // Process32FirstW ends with ERROR_NO_MORE_FILES.
  if (flags & TH32CS_SNAPPROCESS) {
    ce::server::WireWriter request(static_cast<std::uint16_t>(ce::server::Op::kListProcesses));
    ce::kernel::ServerReply reply;
    if (!ce::kernel::CallServer(request, reply)) return INVALID_HANDLE_VALUE;
    if (reply.error) {
      SetLastError(reply.error);
      return INVALID_HANDLE_VALUE;
    }
    auto& fields = reply.Fields();
    const auto count = fields.Get<std::uint32_t>();
    for (std::uint32_t i = 0; i < count && fields.ok(); ++i) {
      PROCESSENTRY32W entry{};
      entry.dwSize = sizeof entry;
      entry.cntUsage = 1;
      entry.th32ProcessID = fields.Get<std::uint32_t>();
      entry.th32ParentProcessID = fields.Get<std::uint32_t>();
      entry.cntThreads = fields.Get<std::uint32_t>();
      entry.pcPriClassBase = THREAD_PRIORITY_NORMAL;
      const auto path = fields.GetText(ce::server::kMaxNameUnits);
      // Read only to move past it: the next entry's process id follows it in the reply.
      fields.GetText(ce::server::kMaxTextUnits);  // the command line
      // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
      // kept. For \Windows\app.exe the last separator is at 8 and the name starts at 9.
      const auto name = path.substr(path.find_last_of(u"\\/") + 1);
      // One unit is held back for the terminator, which the zeroed entry already contains.
      const std::size_t units = std::min<std::size_t>(name.size(), MAX_PATH - 1);
      std::memcpy(entry.szExeFile, name.data(), units * sizeof(WCHAR));
      snapshot->entries.push_back(entry);
    }
  }
  return ce::kernel::InsertHandle(std::move(snapshot));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return Next(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  return Next(snapshot, entry, false);
}

BOOL CloseToolhelp32Snapshot(HANDLE snapshot) {
  // The type check keeps this call from closing a handle of another kind.
  if (!ce::kernel::LookupHandleAs<Snapshot>(snapshot)) return FALSE;
  return CloseHandle(snapshot);
}
