/*
 * Answers questions about the device from system metrics, the OS version and the platform texts,
 * and passes Back-key messages to the shell. The screen tests go through GetScreenSize and
 * IsSmartphone through GetPlatformKind; nothing is cached, so each call asks the system again.
 * Failed version and platform queries end in PLATFORM_UNKNOWN or an empty text.
 */
#include "core/DeviceInfo.h"

#include "ce/windows.h"
#include "core/Scoper.h"

namespace {

constexpr UINT kPlatformTypeBytes = 200;
constexpr UINT kPlatformTextBytes = kPlatformTextUnits * sizeof(WCHAR);

// Reads a platform text into out (kPlatformTextUnits units); empty on failure.
void ReadPlatformText(UINT action, WCHAR* out) {
  // One unit more than the size told to the system, and zeroed, so the text is terminated even if
  // all 128 units are filled; the cut below then leaves at most 127 characters for out.
  WCHAR text[kPlatformTextUnits + 1] = {};
  if (!SystemParametersInfoW(action, kPlatformTextBytes, text, 0)) text[0] = 0;
  text[kPlatformTextUnits - 1] = 0;
  wcscpy(out, text);
}

}  // namespace

void GetScreenSize(short* width, short* height) {
  Scoper scope("GetScreenSize()");
  if (width == nullptr || height == nullptr) return;
  *width = static_cast<short>(GetSystemMetrics(SM_CXSCREEN));
  *height = static_cast<short>(GetSystemMetrics(SM_CYSCREEN));
}

bool IsVgaScreen() {
  short width = 0;
  short height = 0;
  GetScreenSize(&width, &height);
  return width >= 320;
}

bool IsSquareScreen() {
  short width = 0;
  short height = 0;
  GetScreenSize(&width, &height);
  return width == height;
}

short GetPlatformKind() {
  Scoper scope("GetPlatformKind()");
  OSVERSIONINFOW version = {};
  // GetVersionExW fails unless the structure's size is set first.
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(&version)) return PLATFORM_UNKNOWN;
  const DWORD major = version.dwMajorVersion;
  if (major < 3 || major > 5) return PLATFORM_UNKNOWN;
  // The kinds of each family are numbered in version order, so major 5 gives offset 2:
  // PLATFORM_POCKETPC_3 (1) + 2 is PLATFORM_POCKETPC_5 (3), and PLATFORM_SMARTPHONE_3 (4) + 2 is
  // PLATFORM_SMARTPHONE_5 (6).
  const short offset = static_cast<short>(major - 3);
  WCHAR type[kPlatformTypeBytes / sizeof(WCHAR)] = {};
  if (!SystemParametersInfoW(SPI_GETPLATFORMTYPE, kPlatformTypeBytes, type, 0)) {
    // A device that refuses the question is a Smartphone.
    return GetLastError() == ERROR_ACCESS_DENIED ? PLATFORM_SMARTPHONE_3 + offset
                                                 : PLATFORM_UNKNOWN;
  }
  if (_wcsicmp(type, u"PocketPC") == 0) return PLATFORM_POCKETPC_3 + offset;
  if (_wcsicmp(type, u"Smartphone") == 0) return PLATFORM_SMARTPHONE_3 + offset;
  return PLATFORM_UNKNOWN;
}

bool IsSmartphone() {
  const short kind = GetPlatformKind();
  return kind >= PLATFORM_SMARTPHONE_3 && kind <= PLATFORM_SMARTPHONE_5;
}

int GetPlatformInfo(WCHAR* oem, WCHAR* platform, WCHAR* version) {
  Scoper scope("GetPlatformInfo()");
  if (oem != nullptr) ReadPlatformText(SPI_GETOEMINFO, oem);
  if (platform != nullptr) ReadPlatformText(SPI_GETPLATFORMTYPE, platform);
  if (version != nullptr) {
    version[0] = 0;
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (GetVersionExW(&info)) {
      // Writes at most 250 units, without a terminator when the text is cut, hence the explicit
      // zero in the last unit.
      _snwprintf(version, kVersionTextUnits - 1, u"%lu.%lu Build %lu", info.dwMajorVersion,
                 info.dwMinorVersion, info.dwBuildNumber);
      version[kVersionTextUnits - 1] = 0;
    }
  }
  return 0;
}

void ForwardBackKey(UINT message, WPARAM wParam, LPARAM lParam) {
  Scoper scope("ForwardBackKey()");
  constexpr WORD kBackKeyForwarderOrdinal = 97;
  HMODULE shell = LoadLibraryW(u"aygshell.dll");
  if (shell == nullptr) return;
  using Forwarder = void (*)(UINT, WPARAM, LPARAM);
  if (auto forward = reinterpret_cast<Forwarder>(
          GetProcAddressW(shell, MAKEINTRESOURCEW(kBackKeyForwarderOrdinal)))) {
    forward(message, wParam, lParam);
  }
  // Released only after the call, since the forwarder's address is valid only while the library is
  // loaded.
  FreeLibrary(shell);
}
