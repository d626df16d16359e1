// A device library for the loader's tests: counts its attach and detach
// calls in a file whose host path the test passes in the environment.
#include <cstdio>
#include <cstdlib>

#include "ce/libloader.h"

namespace {
void Record(const char* what) {
  if (const char* path = std::getenv("SAMPLE_LIBRARY_LOG")) {
    if (FILE* log = std::fopen(path, "a")) {
      std::fputs(what, log);
      std::fclose(log);
    }
  }
}
}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL DllMain(HANDLE, DWORD reason, LPVOID) {
  Record(reason == DLL_PROCESS_ATTACH ? "attach\n" : "detach\n");
  return TRUE;
}

extern "C" __attribute__((visibility("default"))) int SampleAdd(int a, int b) { return a + b; }
