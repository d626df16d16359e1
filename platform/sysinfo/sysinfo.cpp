// Version, system parameters and metrics from the device profile.
#include "ce/sysinfo.h"

#include <cstring>
#include <string>

#include "ce/lasterror.h"
#include "crt/Utf16.h"
#include "device/DeviceProfile.h"
#include "sysinfo/ProgramScreen.h"

namespace {

constexpr int kBaseDpi = 96;

// Sets the last error and returns FALSE, so a caller can leave with a single return statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Copies a profile text with its terminator into a buffer of `bytes` bytes.
BOOL CopyText(const std::string& utf8, UINT bytes, PVOID buffer) {
  if (!buffer) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string text = ce::crt::ToUtf16(utf8);
  // Counted in bytes, not characters: a text of 9 UTF-16 units needs (9 + 1) * 2 = 20. A smaller
  // buffer is left untouched.
  const std::size_t needed = (text.size() + 1) * sizeof(WCHAR);
  if (bytes < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(buffer, text.c_str(), needed);
  return TRUE;
}

}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
  if (!info) return Fail(ERROR_INVALID_PARAMETER);
  // The caller must fill in the size beforehand. A larger structure is accepted too, but only the
  // basic fields are written.
  if (info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const ce::device::PlatformProfile platform = ce::device::Platform();
  info->dwMajorVersion = static_cast<DWORD>(platform.osMajor);
  info->dwMinorVersion = static_cast<DWORD>(platform.osMinor);
  info->dwBuildNumber = static_cast<DWORD>(platform.build);
  info->dwPlatformId = VER_PLATFORM_WIN32_CE;
  info->szCSDVersion[0] = u'\0';
  return TRUE;
}

BOOL SystemParametersInfoW(UINT action, UINT uiParam, PVOID pvParam, UINT) {
  switch (action) {
    case SPI_GETPLATFORMTYPE: {
      const ce::device::PlatformProfile platform = ce::device::Platform();
      // Checked before the buffer, so a profile that denies the query gives this error even for a
      // null pointer.
      if (platform.denyTypeQuery) return Fail(ERROR_ACCESS_DENIED);
      return CopyText(platform.type, uiParam, pvParam);
    }
    case SPI_GETOEMINFO:
      return CopyText(ce::device::Platform().oem, uiParam, pvParam);
    case SPI_GETWORKAREA: {
      if (!pvParam) return Fail(ERROR_INVALID_PARAMETER);
      // In the program's pixels, so a pixel-doubled program gets a work area that matches its own
      // coordinates.
      const ce::device::ScreenProfile screen = ce::sysinfo::ScreenOfProgram().screen;
      // A Smartphone's soft-key strip belongs to the shell, like the
      // taskbar; on a Pocket PC a window's bar lies over the window.
      const bool smartphone = ce::device::Platform().smartphone;
      // With a height of 320 and a menu bar of 26, the area ends at 294 on a Smartphone and at 320
      // otherwise.
      const int bottom = screen.height - (smartphone ? screen.menuBarHeight : 0);
      *static_cast<RECT*>(pvParam) = RECT{0, screen.taskbarHeight, screen.width, bottom};
      return TRUE;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

int GetSystemMetrics(int index) {
  const ce::device::ScreenProfile screen = ce::sysinfo::ScreenOfProgram().screen;
  // Multiplies before dividing to keep fractional scales: 13 at 131 dpi gives 1703 / 96 = 17,
  // where dividing first would leave 13. A pixel-doubled program has its dpi already reduced, so
  // its sizes are not enlarged twice.
  const auto scaled = [&](int atBaseDpi) { return atBaseDpi * screen.dpi / kBaseDpi; };
  switch (index) {
    case SM_CXSCREEN:
      return screen.width;
    case SM_CYSCREEN:
      return screen.height;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
      return scaled(13);
    case SM_CXBORDER:
    case SM_CYBORDER:
      // Borders stay one pixel wide at any dpi.
      return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
      return scaled(2);
    case SM_CXICON:
    case SM_CYICON:
      return scaled(32);
    case SM_CXSMICON:
    case SM_CYSMICON:
      return scaled(16);
    default:
      // An unsupported index gives 0 and leaves the last error alone.
      return 0;
  }
}
