/*
 * Parses a text command and carries it out through the UI test functions, window messages or the
 * taskbar's ok, then returns the answer as text. The first word picks the branch and each branch
 * reads its own arguments. Positions are converted between device pixels outside and program
 * pixels inside. A screenshot first paints what is pending.
 */
#include "shell/UiRequests.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "ce/aygshelltest.h"
#include "ce/commctrl.h"
#include "ce/uitest.h"
#include "crt/Utf16.h"
#include "gdi/Screen.h"
#include "shell/Chrome.h"
#include "user/Window.h"

namespace ce::shell {
namespace {

// Windows waiting to be painted are painted before the screen is read, so
// a screenshot shows what the program has drawn so far.
void PaintPending() {
  // The limit keeps a window that invalidates itself with each paint from holding up the request
  // forever.
  for (int round = 0; round < 64; ++round) {
    HWND next;
    {
      // The lock covers only the search; it is released before UpdateWindow, which runs the
      // window's own paint code.
      user::UiGuard lock(user::UiLock());
      next = user::NextWindowToPaint(user::CurrentThread());
    }
    if (!next) return;
    UpdateWindow(next);
  }
}

std::string Hex(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08lx",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
  return buf;
}

// Base 0 takes decimal, 0x for hexadecimal and a leading 0 for octal: "0x25" gives 37 and "010"
// gives 8. Text that is not a number gives 0.
UINT Number(const std::string& s) { return static_cast<UINT>(std::strtoul(s.c_str(), nullptr, 0)); }

}  // namespace

std::string ServeUiRequest(const std::string& command) {
  std::istringstream in(command);
  std::string verb;
  in >> verb;
  std::ostringstream out;
  if (verb == "screenshot") {
    std::string path;
    // Takes the rest of the line, so a path may contain spaces.
    std::getline(in >> std::ws, path);
    PaintPending();
    return uitest::SaveScreen(path) ? "ok" : "error cannot write " + path;
  }
  // Device pixels per program pixel: "list" multiplies by it and "tap" divides, so at scale 2 a
  // tap at 101 reaches program pixel 50.
  const int scale = gdi::Geometry().scale;
  if (verb == "list") {
    out << "ok\n";
    for (const auto& w : uitest::ListWindows()) {
      out << Hex(w.hwnd) << ' ' << crt::ToUtf8(w.className) << " \"" << crt::ToUtf8(w.text) << "\" "
          << Hex(reinterpret_cast<void*>(static_cast<uintptr_t>(w.style))) << ' '
          << w.rect.left * scale << ',' << w.rect.top * scale << ',' << w.rect.right * scale << ','
          << w.rect.bottom * scale << (w.visible ? " visible" : " hidden")
          << (w.enabled ? " enabled" : " disabled") << (w.focused ? " focused" : "")
          << " depth=" << w.depth << '\n';
    }
    return out.str();
  }
  if (verb == "tap") {
    int x = 0, y = 0;
    if (!(in >> x >> y)) return "error usage: tap X Y";
    uitest::Tap(x / scale, y / scale);
    return "ok";
  }
  if (verb == "key") {
    std::string vk;
    if (!(in >> vk)) return "error usage: key VK";
    uitest::PressKey(Number(vk));
    return "ok";
  }
  if (verb == "softkey") {
    // With a missing or unreadable number n is 0, which presses the left key.
    int n = 0;
    in >> n;
    uitest::PressSoftKey(n);
    return "ok";
  }
  if (verb == "softkeys") {
    out << "ok\n";
    int index = 0;
    for (const auto& k : uitest::SoftKeys()) {
      out << index++ << ' ' << k.command << " \"" << crt::ToUtf8(k.text) << '"'
          << (k.popup ? " popup" : "") << (k.hidden ? " hidden" : "")
          << (k.enabled ? "" : " disabled") << '\n';
    }
    return out.str();
  }
  if (verb == "type") {
    std::string text;
    std::getline(in >> std::ws, text);
    uitest::TypeText(crt::ToUtf16(text));
    return "ok";
  }
  if (verb == "choose") {
    std::string id;
    in >> id;
    return uitest::ChooseMenuItem(Number(id)) ? "ok" : "error no such item in an open menu";
  }
  if (verb == "answer") {
    std::string id;
    in >> id;
    return uitest::AnswerMessageBox(static_cast<int>(Number(id))) ? "ok" : "error no box";
  }
  if (verb == "ok") return PressTitleOk() ? "ok" : "error no full-screen dialog in front";
  if (verb == "close") {
    HWND fg = user::LocalForeground();
    if (!fg) return "error no window in front";
    // Posted, not sent: "ok" means the message was queued, not that the window has closed.
    PostMessageW(fg, WM_CLOSE, 0, 0);
    return "ok";
  }
  if (verb == "cursor") return uitest::WaitCursorShown() ? "ok wait" : "ok none";
  if (verb == "items") {
    out << "ok\n";
    for (const auto& w : uitest::ListWindows()) {
      // Only visible list views are reported; other windows are passed over without a line.
      if (!w.visible || w.className != u"SysListView32") continue;
      const LRESULT count = SendMessageW(w.hwnd, LVM_GETITEMCOUNT, 0, 0);
      out << Hex(w.hwnd) << ' ' << count;
      for (int i = 0; i < count; ++i) {
        // Holds 255 characters and the terminator; longer item texts are cut. It is cleared for
        // each item, so no text carries over from the one before.
        WCHAR text[256] = {};
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = 256;
        SendMessageW(w.hwnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&item));
        out << " \"" << crt::ToUtf8(text) << '"';
      }
      out << '\n';
    }
    return out.str();
  }
  if (verb == "boxes") {
    out << "ok\n";
    for (const auto& b : uitest::MessageBoxes()) {
      out << crt::ToUtf8(b.caption) << ": " << crt::ToUtf8(b.text) << '\n';
    }
    return out.str();
  }
  return "error unknown request '" + verb + "'";
}

}  // namespace ce::shell
