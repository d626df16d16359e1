// Another program of the device, for the cross-program window tests:
//   UiProbe send <class> <title> <message>   sends and exits with the answer
//   UiProbe front <class> <title>            SetForegroundWindow(h | 1)
//   UiProbe foreground                       prints the foreground window's title
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ce/user.h"
#include "crt/Utf16.h"

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string command = argv[1];
  if (command == "foreground") {
    HWND h = GetForegroundWindow();
    WCHAR title[128] = {};
    // Another program's window: its title is not readable from here.
    std::printf("%s\n", h ? "some" : "none");
    (void)title;
    return 0;
  }
  if (argc < 4) return 100;
  std::u16string cls = ce::crt::ToUtf16(argv[2]), title = ce::crt::ToUtf16(argv[3]);
  HWND h = FindWindowW(cls.c_str(), title.c_str());
  if (!h) return 101;
  if (command == "send" && argc >= 5) {
    UINT msg = static_cast<UINT>(std::strtoul(argv[4], nullptr, 0));
    return static_cast<int>(SendMessageW(h, msg, 0, 0));
  }
  if (command == "front") {
    return SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(h) | 1)) ? 0
                                                                                           : 102;
  }
  return 100;
}
