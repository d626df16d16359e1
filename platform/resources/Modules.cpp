// Module handles: the load address of the program or of a library.
#include <dlfcn.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "ce/lasterror.h"
#include "ce/resources.h"
#include "crt/Utf16.h"
#include "resources/Modules.h"

namespace ce::resources {
namespace {

// Turns addresses, dlopen handles and Windows-style names into module handles, which are load
// addresses taken from dladdr. The different lookups end in the same address query, so one library
// gets the same handle whichever way it is reached. Names are compared by lower-case file name,
// first with the program and then with the loaded libraries.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c += 0x20;
  }
  return text;
}

std::string BaseName(const std::string& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// readlink adds no terminator, so the string is built from the returned count. A failure gives an
// empty path.
std::string ProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

struct Search {
  std::string wanted;  // lower-case file name
  HMODULE found = nullptr;
};

}  // namespace

HMODULE ModuleOfAddress(const void* address) {
  Dl_info info{};
  if (!address || !dladdr(address, &info)) return nullptr;
  return static_cast<HMODULE>(info.dli_fbase);
}

HMODULE ProgramModule() {
  // The kernel passes the program's entry point in the auxiliary vector, an address inside the
  // program itself. The result is computed once and kept.
  static const HMODULE program =
      ModuleOfAddress(reinterpret_cast<const void*>(getauxval(AT_ENTRY)));
  return program;
}

HMODULE ModuleOfLibrary(void* dlHandle) {
  link_map* map = nullptr;
  if (!dlHandle || dlinfo(dlHandle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
  // Any address inside the library names it; its dynamic section is one.
  return ModuleOfAddress(map->l_ld);
}

std::string ModuleHostPath(HMODULE module) {
  if (!module) return {};
  // The program is handled first because dladdr may name it as it was started, not by its full
  // path.
  if (module == ProgramModule()) return ProgramPath();
  Dl_info info{};
  // Only the exact load address is a handle; an address further inside a library gives an empty
  // path.
  if (!dladdr(module, &info) || info.dli_fbase != module || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace ce::resources

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  using namespace ce::resources;
  if (!moduleName) return ProgramModule();
  std::string wanted = Lower(BaseName(ce::crt::ToUtf8(moduleName)));
  // "C:\Bin\Foo" is looked up as "foo.dll".
  if (wanted.find('.') == std::string::npos) wanted += ".dll";
  if (!wanted.empty() && wanted != ".dll") {
    if (Lower(BaseName(ProgramPath())) == wanted) return ProgramModule();
    Search search{wanted};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          auto* s = static_cast<Search*>(data);
          // The main program is listed with an empty name; it was already compared above.
          if (!info->dlpi_name || !*info->dlpi_name) return 0;
          if (Lower(BaseName(info->dlpi_name)) != s->wanted) return 0;
          // The handle is the load address of the file's first segment.
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            if (info->dlpi_phdr[i].p_type == PT_LOAD) {
              s->found = ModuleOfAddress(
                  reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr));
              // A non-zero result stops the iteration, so the first library that matches wins.
              return 1;
            }
          }
          return 0;
        },
        &search);
    if (search.found) return search.found;
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}
