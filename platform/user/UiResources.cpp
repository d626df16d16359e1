// Finding the program's user-interface resources, and the builders of their
// binary layouts.
#include "user/UiResources.h"

#include <string>

#include "ce/lasterror.h"
#include "ce/resources.h"

#include "ce/uiresources.h"

namespace ce::user {

// Finds user-interface resources and builds their binary forms from plain descriptions. The lookup
// tries the given module, then the program's own, and returns a view of the resource's bytes, not
// a copy; a null type or name, or no match, gives an empty span. The builders append little-endian
// words to one byte vector, and the functions returning a Registration pass the result to
// AddResource, which registers it under the same program module the lookup falls back to.
std::span<const BYTE> FindUiResource(HINSTANCE instance, LPCWSTR type, LPCWSTR name) {
  if (!type || !name) return {};
  DWORD saved = GetLastError();
  for (HMODULE module : {static_cast<HMODULE>(instance), resources::ProgramModule()}) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) continue;
    HGLOBAL data = LoadResource(module, found);
    auto* bytes = static_cast<const BYTE*>(LockResource(data));
    if (!bytes) continue;
    // The first module may have failed before the second succeeded, so success puts back the
    // caller's last error.
    SetLastError(saved);
    return {bytes, SizeofResource(module, found)};
  }
  return {};
}

}  // namespace ce::user

namespace ce::res {
namespace {

void Put16(std::vector<BYTE>& out, WORD v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
void Put32(std::vector<BYTE>& out, DWORD v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutText(std::vector<BYTE>& out, const std::u16string& s) {
  for (WCHAR c : s) Put16(out, c);
  Put16(out, 0);
}
// Pads relative to the start of the vector, so the template must begin at offset 0: 6 bytes grow
// to 8.
void Align4(std::vector<BYTE>& out) {
  while (out.size() % 4) out.push_back(0);
}

// The predefined classes a template names by atom.
int ClassAtom(const std::u16string& name) {
  std::u16string up;
  for (WCHAR c : name) up.push_back(c >= u'a' && c <= u'z' ? c - 32 : c);
  if (up == u"BUTTON") return 0x80;
  if (up == u"EDIT") return 0x81;
  if (up == u"STATIC") return 0x82;
  if (up == u"LISTBOX") return 0x83;
  if (up == u"SCROLLBAR") return 0x84;
  if (up == u"COMBOBOX") return 0x85;
  // Tells the caller to write the class name out as text.
  return -1;
}

// Popup and end flags are derived from the tree, not taken from the caller. For a lone File popup
// holding Open and Exit, File gets both flags, Open neither and Exit MF_END. A popup has no id
// word; its items directly follow its text.
void PutMenuItems(std::vector<BYTE>& out, const std::vector<MenuItem>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    const MenuItem& item = items[i];
    WORD flags = static_cast<WORD>(item.flags & ~(MF_POPUP | MF_END));
    if (!item.popup.empty()) flags |= MF_POPUP;
    if (i + 1 == items.size()) flags |= MF_END;
    Put16(out, flags);
    if (item.popup.empty()) Put16(out, static_cast<WORD>(item.id));
    PutText(out, (item.flags & MF_SEPARATOR) ? std::u16string() : item.text);
    if (!item.popup.empty()) PutMenuItems(out, item.popup);
  }
}

}  // namespace

std::vector<BYTE> BuildDialogTemplate(const Dialog& d) {
  std::vector<BYTE> out;
  DWORD style = d.style;
  Put32(out, style);
  Put32(out, d.exStyle);
  Put16(out, static_cast<WORD>(d.controls.size()));
  Put16(out, static_cast<WORD>(d.x));
  Put16(out, static_cast<WORD>(d.y));
  Put16(out, static_cast<WORD>(d.cx));
  Put16(out, static_cast<WORD>(d.cy));
  Put16(out, 0);  // no menu
  if (d.className.empty()) {
    Put16(out, 0);
  } else {
    PutText(out, d.className);
  }
  PutText(out, d.caption);
  // The font fields exist only with this style bit; a reader relies on the bit to know where the
  // controls start.
  if (style & DS_SETFONT) {
    Put16(out, d.pointSize);
    PutText(out, d.fontFace);
  }
  for (const Control& c : d.controls) {
    // Every control record starts on a 4-byte boundary, and the strings before it can end off one.
    Align4(out);
    Put32(out, c.style);
    Put32(out, c.exStyle);
    Put16(out, static_cast<WORD>(c.x));
    Put16(out, static_cast<WORD>(c.y));
    Put16(out, static_cast<WORD>(c.cx));
    Put16(out, static_cast<WORD>(c.cy));
    Put16(out, c.id);
    int atom = ClassAtom(c.className);
    if (atom >= 0) {
      // 0xFFFF announces a class atom in the next word instead of a name.
      Put16(out, 0xFFFF);
      Put16(out, static_cast<WORD>(atom));
    } else {
      PutText(out, c.className);
    }
    PutText(out, c.text);
    Put16(out, 0);  // no creation data
  }
  return out;
}

std::vector<BYTE> BuildMenuTemplate(const std::vector<MenuItem>& items) {
  std::vector<BYTE> out;
  Put16(out, 0);  // version
  Put16(out, 0);  // header size
  PutMenuItems(out, items);
  return out;
}

std::vector<BYTE> BuildAcceleratorTable(const std::vector<ACCEL>& entries) {
  std::vector<BYTE> out;
  for (size_t i = 0; i < entries.size(); ++i) {
    WORD flags = entries[i].fVirt;
    // 0x80 marks the last entry, as the table carries no count. An empty list yields no bytes at
    // all.
    if (i + 1 == entries.size()) flags |= 0x80;
    Put16(out, flags);
    Put16(out, entries[i].key);
    Put16(out, entries[i].cmd);
    // Padding that brings each entry to 8 bytes.
    Put16(out, 0);
  }
  return out;
}

void AddResource(LPCWSTR type, WORD id, std::vector<BYTE> bytes) {
  resources::RegisterResource(resources::ProgramModule(), type, MAKEINTRESOURCEW(id),
                              std::move(bytes));
}

Registration::Registration(LPCWSTR type, WORD id, std::vector<BYTE> bytes) {
  AddResource(type, id, std::move(bytes));
}

Registration DialogResource(WORD id, const Dialog& dialog) {
  return Registration(RT_DIALOG, id, BuildDialogTemplate(dialog));
}
Registration MenuResource(WORD id, const std::vector<MenuItem>& items) {
  return Registration(RT_MENU, id, BuildMenuTemplate(items));
}
Registration AcceleratorResource(WORD id, const std::vector<ACCEL>& entries) {
  return Registration(RT_ACCELERATOR, id, BuildAcceleratorTable(entries));
}
Registration ImageResource(WORD id, const void* bytes, size_t size) {
  auto* p = static_cast<const BYTE*>(bytes);
  // Copies the bytes, so the caller's buffer need not outlive the call.
  return Registration(RT_IMAGE_NAME, id, std::vector<BYTE>(p, p + size));
}

}  // namespace ce::res
