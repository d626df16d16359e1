/*
 * Loads, resolves and frees libraries of two kinds: built-in system libraries, described by lookup
 * functions, and host shared objects opened with dlopen. LoadLibraryW tries the registered system
 * names first and then the device's folders; both kinds end as a counted entry in one map keyed by
 * module handle. GetProcAddressW and FreeLibrary start from that entry and fail with
 * ERROR_INVALID_HANDLE when there is none. The mutex guards the map and the list of system
 * libraries, and is not held during dlopen, DllMain or symbol lookups, so a DllMain can itself
 * load libraries.
 */
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ce/crt.h"
#include "ce/lasterror.h"
#include "ce/libloader.h"
#include "crt/Utf16.h"
#include "fs/PathMap.h"
#include "kernel/ProcessIdentity.h"
#include "kernel/SystemLibraries.h"
#include "net/CellcoreExports.h"
#include "resources/Modules.h"

namespace ce::kernel {
namespace {

void* CellcoreByOrdinal(unsigned ordinal) { return ce::net::CellcoreExport(ordinal); }
void* CellcoreByName(const char* name) { return ce::net::CellcoreExport(name); }
const SystemLibrary kCellcore{"cellcore.dll", CellcoreByOrdinal, CellcoreByName};

// One of the two pointers is set, and it decides how exports are found. The entry is erased when
// its count falls to zero.
struct LoadedLibrary {
  void* dlHandle = nullptr;  // null for a system library
  const SystemLibrary* system = nullptr;
  int references = 0;
};

struct Loader {
  std::mutex mutex;
  std::vector<const SystemLibrary*> systems{&kCellcore};
  std::map<HMODULE, LoadedLibrary> loaded;
};

Loader& TheLoader() {
  static auto* loader = new Loader;
  return *loader;
}

// Folds only A to Z, so the bytes of other UTF-8 letters pass unchanged and the locale plays no
// part.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return text;
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A system library's module handle: the address of its description, which
// names nothing else.
HMODULE SystemModule(const SystemLibrary* library) {
  return reinterpret_cast<HMODULE>(const_cast<SystemLibrary*>(library));
}

// The CE path a bare name is loaded from: the program's folder, then \Windows.
std::u16string FindDeviceLibrary(const std::u16string& name) {
  // A name with a folder in it is taken as it stands; whether the file exists shows only when it
  // is opened.
  if (name.find_first_of(u"\\/") != std::u16string::npos) return name;
  std::u16string programFolder = ModulePath();
  const auto slash = programFolder.find_last_of(u'\\');
  programFolder = slash == std::u16string::npos ? u"" : programFolder.substr(0, slash);
  for (const std::u16string& folder : {programFolder, std::u16string(u"\\Windows")}) {
    std::u16string candidate = folder + u"\\" + name;
    const std::filesystem::path host = ce::fs::HostPath(candidate.c_str());
    std::error_code error;
    // With an error_code, a path that cannot be examined counts as not found instead of throwing.
    if (!host.empty() && std::filesystem::is_regular_file(host, error)) return candidate;
  }
  return {};
}

}  // namespace

// Stores the pointer, not a copy: the description must outlive its use by the loader, since its
// address is also the module handle. Its name must be in lower case with the extension, because
// LoadLibraryW compares it with a lowered name.
void RegisterSystemLibrary(const SystemLibrary* library) {
  Loader& loader = TheLoader();
  std::lock_guard lock(loader.mutex);
  loader.systems.push_back(library);
}

}  // namespace ce::kernel

using namespace ce::kernel;

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::u16string name(fileName);
  std::string wanted = Lower(FileNameOf(ce::crt::ToUtf8(name)));
  // For the comparison with the system names: "\Windows\CellCore" becomes "cellcore.dll", so a
  // system library is found whatever folder is given.
  if (wanted.find('.') == std::string::npos) wanted += ".dll";

  Loader& loader = TheLoader();
  {
    std::lock_guard lock(loader.mutex);
    for (const SystemLibrary* library : loader.systems) {
      if (wanted == library->name) {
        HMODULE module = SystemModule(library);
        // The first load creates the entry with a count of 0, so first and later loads alike just
        // add one.
        LoadedLibrary& entry = loader.loaded[module];
        entry.system = library;
        ++entry.references;
        return module;
      }
    }
  }

  const std::u16string cePath = FindDeviceLibrary(name);
  const std::string hostPath =
      cePath.empty() ? std::string() : ce::fs::HostPath(cePath.c_str()).string();
  if (hostPath.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A library stays mapped once loaded: its own copy of the layer keeps
  // process-wide state (resource tables, handles, its server connection)
  // that is never torn down, and unmapping it would strand that state.
  // FreeLibrary still detaches it, and a later load attaches it again.
  void* handle = dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  HMODULE module = ce::resources::ModuleOfLibrary(handle);
  bool first = false;
  {
    std::lock_guard lock(loader.mutex);
    LoadedLibrary& entry = loader.loaded[module];
    entry.dlHandle = handle;
    // Tested and raised in one step under the lock: of two threads loading the same library, only
    // one sees 0 and runs DllMain.
    first = entry.references++ == 0;
  }
  if (!first) {
    dlclose(handle);  // dlopen counted it twice; keep one reference
    return module;
  }
  using DllMainProc = BOOL (*)(HANDLE, DWORD, LPVOID);
  // DllMain is optional; a library without one counts as attached.
  if (auto dllMain = reinterpret_cast<DllMainProc>(dlsym(handle, "DllMain"))) {
    if (!dllMain(module, DLL_PROCESS_ATTACH, nullptr)) {
      std::lock_guard lock(loader.mutex);
      loader.loaded.erase(module);
      dlclose(handle);
      SetLastError(ERROR_DLL_INIT_FAILED);
      return nullptr;
    }
  }
  return module;
}

BOOL FreeLibrary(HMODULE module) {
  Loader& loader = TheLoader();
  void* handle = nullptr;
  {
    std::lock_guard lock(loader.mutex);
    auto it = loader.loaded.find(module);
    if (it == loader.loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    // After three loads, two calls only count down and the third goes on to detach.
    if (--it->second.references > 0) return TRUE;
    handle = it->second.dlHandle;
    loader.loaded.erase(it);
  }
  // Null for a system library, which has nothing to detach or close once its entry is gone.
  // Otherwise DllMain must run before dlclose gives up the handle.
  if (handle) {
    using DllMainProc = BOOL (*)(HANDLE, DWORD, LPVOID);
    if (auto dllMain = reinterpret_cast<DllMainProc>(dlsym(handle, "DllMain"))) {
      dllMain(module, DLL_PROCESS_DETACH, nullptr);
    }
    dlclose(handle);
  }
  return TRUE;
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName) {
  if (!procName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Loader& loader = TheLoader();
  LoadedLibrary entry;
  {
    std::lock_guard lock(loader.mutex);
    auto it = loader.loaded.find(module);
    if (it == loader.loaded.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // A copy, so that the lookups below can run without the lock.
    entry = it->second;
  }
  void* address = nullptr;
  // A pointer value below 0x10000 is an ordinal, not a text: MAKEINTRESOURCE(12) asks for export
  // 12. Only system libraries resolve ordinals; for a host library the address stays null and the
  // call ends with ERROR_PROC_NOT_FOUND.
  if (IS_INTRESOURCE(procName)) {
    const unsigned ordinal = LOWORD(reinterpret_cast<ULONG_PTR>(procName));
    if (entry.system && entry.system->byOrdinal) address = entry.system->byOrdinal(ordinal);
  } else {
    const std::string name = ce::crt::ToUtf8(procName);
    if (entry.system) {
      if (entry.system->byName) address = entry.system->byName(name.c_str());
    } else {
      address = dlsym(entry.dlHandle, name.c_str());
    }
  }
  if (!address) SetLastError(ERROR_PROC_NOT_FOUND);
  return reinterpret_cast<FARPROC>(address);
}

void NKDbgPrintfW(LPCWSTR format, ...) {
  // Read once, at the first call; later changes to the variable have no effect.
  static const bool enabled = [] {
    const char* env = std::getenv("CE_DEBUG_OUTPUT");
    return env && env[0] == '1';
  }();
  if (!enabled || !format) return;
  WCHAR text[1024];
  va_list args;
  va_start(args, format);
  const int n = _vsnwprintf(text, 1023, format, args);
  va_end(args);
  // A negative count means the text did not fit and may lack its terminator. The limit of 1023
  // leaves the last of the 1024 units free for it.
  text[n < 0 ? 1023 : n] = 0;
  std::fputs(ce::crt::ToUtf8(text).c_str(), stderr);
}
