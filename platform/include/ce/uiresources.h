// A program's user-interface resources, declared in its resource source.
//
// Each program compiles its own dialog templates, menus, accelerator tables
// and pictures into itself. A resource source is an ordinary C++ file of the
// program that registers them when the program starts:
//
//   static const ce::res::Registration kAbout = ce::res::DialogResource(116, {
//       .style = DS_SETFONT | WS_POPUP | WS_CAPTION, .cx = 150, .cy = 101,
//       .caption = u"About Mirevo", .fontFace = u"System", .pointSize = 8,
//       .controls = {{.className = u"STATIC", .text = u"Hi", .id = 1000,
//                     .style = WS_CHILD | WS_VISIBLE, .x = 4, .y = 4, .cx = 60, .cy = 8}}});
//   static const ce::res::Registration kMenu = ce::res::MenuResource(120, {
//       {.text = u"OK", .id = 40050},
//       {.text = u"Options", .popup = {{.text = u"Sign In", .id = 40107}}}});
//
// Pictures are embedded at build time with the CMake function
// ce_add_ui_images(<target> <id> <file> [<id> <file> ...]); they are found by
// id with LoadBitmapW and the shell's image loader.
//
// The layer stores them in the program's resource table with the standard
// binary layouts (RT_DIALOG: DLGTEMPLATE, RT_MENU: menu template,
// RT_ACCELERATOR: accelerator entries), so FindResourceW/LoadResource give
// the same bytes the ...Indirect calls take.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"
#include "ce/user.h"

namespace ce::res {

struct Control {
  std::u16string className{};  // "BUTTON", "EDIT", "STATIC", ... or any registered class
  std::u16string text{};
  WORD id = 0;
  DWORD style = WS_CHILD | WS_VISIBLE;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  DWORD exStyle = 0;
};

struct Dialog {
  DWORD style = WS_POPUP | WS_VISIBLE | DS_SETFONT;
  DWORD exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  std::u16string caption{};
  std::u16string fontFace = u"System";  // used with DS_SETFONT
  WORD pointSize = 8;
  std::u16string className{};  // empty: the dialog class
  std::vector<Control> controls{};
};

struct MenuItem {
  std::u16string text{};
  UINT id = 0;
  UINT flags = 0;  // MF_GRAYED, MF_CHECKED, MF_SEPARATOR (popups come from `popup`)
  std::vector<MenuItem> popup{};
};

// The standard binary layouts.
std::vector<BYTE> BuildDialogTemplate(const Dialog& dialog);
std::vector<BYTE> BuildMenuTemplate(const std::vector<MenuItem>& items);
std::vector<BYTE> BuildAcceleratorTable(const std::vector<ACCEL>& entries);

// Resource types the layer adds for pictures.
inline const WCHAR* const RT_IMAGE_NAME = u"IMAGE";

// Adds one resource to this program's table (type is MAKEINTRESOURCE(n) or a name).
void AddResource(LPCWSTR type, WORD id, std::vector<BYTE> bytes);

struct Registration {
  Registration(LPCWSTR type, WORD id, std::vector<BYTE> bytes);
};
Registration DialogResource(WORD id, const Dialog& dialog);
Registration MenuResource(WORD id, const std::vector<MenuItem>& items);
Registration AcceleratorResource(WORD id, const std::vector<ACCEL>& entries);
Registration ImageResource(WORD id, const void* bytes, size_t size);

}  // namespace ce::res
