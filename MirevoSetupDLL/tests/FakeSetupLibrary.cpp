// A setup library that only reports how the installer calls it: each hook
// appends one line to the file named by FAKE_SETUP_LOG, saying whether the
// product's logging program was in the install folder at that moment.
// FAKE_SETUP_INIT=cancel makes Install_Init cancel, FAKE_SETUP_EXIT=uninstall
// makes Install_Exit ask for the install to be taken out.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ce/setuphooks.h"

// Gives the hooks plain C names and makes them visible, so a loader can look them up by name. Each
// hook writes its arguments through Report before it answers, so even a call that cancels leaves
// its line. The two install hooks take their answer from the environment at the moment of the
// call, while the uninstall hooks let the removal go on. The install folder is kept between calls
// because Uninstall_Exit is given none.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Cuts each UTF-16 unit to one byte, which is right for ASCII folder names only; null gives an
// empty string.
std::string Narrow(LPCWSTR text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}

bool Wanted(const char* variable, const char* value) {
  const char* set = std::getenv(variable);
  return set && std::strcmp(set, value) == 0;
}

// Turns the device folder into a host path: \Program Files\Mirevo becomes <root>/fs/Program
// Files/Mirevo, with the root from CE_DEVICE_ROOT. That variable and FAKE_SETUP_LOG must both be
// set. The log is opened for appending and closed on each call, so the lines stand in call order.
void Report(const std::string& line, LPCWSTR installDir) {
  std::string host = std::string(std::getenv("CE_DEVICE_ROOT")) + "/fs";
  for (char c : Narrow(installDir)) host.push_back(c == '\\' ? '/' : c);
  const bool files = std::filesystem::exists(host + "/MvLogger.exe");
  if (FILE* log = std::fopen(std::getenv("FAKE_SETUP_LOG"), "a")) {
    std::fprintf(log, "%s files=%s\n", line.c_str(), files ? "yes" : "no");
    std::fclose(log);
  }
}

std::string g_installDir;

}  // namespace

FAKE_EXPORT codeINSTALL_INIT Install_Init(HWND parent, BOOL firstCall, BOOL previouslyInstalled,
                                          LPCWSTR installDir) {
  g_installDir = Narrow(installDir);
  Report("Install_Init parent=" + std::to_string(parent != nullptr) +
             " first=" + std::to_string(firstCall) +
             " previous=" + std::to_string(previouslyInstalled) + " dir=" + g_installDir,
         installDir);
  return Wanted("FAKE_SETUP_INIT", "cancel") ? codeINSTALL_INIT_CANCEL : codeINSTALL_INIT_CONTINUE;
}

FAKE_EXPORT codeINSTALL_EXIT Install_Exit(HWND, LPCWSTR installDir, WORD failedDirs,
                                          WORD failedFiles, WORD failedRegKeys,
                                          WORD failedRegValues, WORD failedShortcuts) {
  // The five counts are joined without separators, so an install with no failures reads
  // failed=00000.
  Report("Install_Exit dir=" + Narrow(installDir) + " failed=" + std::to_string(failedDirs) +
             std::to_string(failedFiles) + std::to_string(failedRegKeys) +
             std::to_string(failedRegValues) + std::to_string(failedShortcuts),
         installDir);
  return Wanted("FAKE_SETUP_EXIT", "uninstall") ? codeINSTALL_EXIT_UNINSTALL
                                                : codeINSTALL_EXIT_DONE;
}

FAKE_EXPORT codeUNINSTALL_INIT Uninstall_Init(HWND, LPCWSTR installDir) {
  g_installDir = Narrow(installDir);
  Report("Uninstall_Init dir=" + g_installDir, installDir);
  return codeUNINSTALL_INIT_CONTINUE;
}

FAKE_EXPORT codeUNINSTALL_EXIT Uninstall_Exit(HWND) {
  std::u16string dir(g_installDir.begin(), g_installDir.end());
  Report("Uninstall_Exit", dir.c_str());
  return codeUNINSTALL_EXIT_DONE;
}
