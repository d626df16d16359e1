// The entries and selection a list box and a combo box keep, and the
// string messages both answer the same way.
#pragma once

#include <string>
#include <vector>

#include "ce/commctrl.h"

namespace ce::controls {

struct ListEntry {
  std::u16string text;
  LPARAM data = 0;
};

struct ListModel {
  std::vector<ListEntry> entries;
  int selection = -1;
  bool sorted = false;

  int Count() const { return static_cast<int>(entries.size()); }
  // Adds at the end, or in order for a sorted list; the index.
  int Add(std::u16string text);
  // Inserts before `index` (-1: at the end); the index, or -1 when out of range.
  int Insert(int index, std::u16string text);
  // The count left, or -1 when out of range.
  int Remove(int index);
  void Clear();
  // The first entry after `after` (wrapping) that starts with (or equals)
  // the text, ignoring case; -1 when none does.
  int Find(int after, std::u16string_view text, bool exact) const;
  bool Valid(int index) const { return index >= 0 && index < Count(); }
};

// The message numbers of the string messages, which differ between list
// boxes (LB_*) and combo boxes (CB_*).
struct ListMessageNumbers {
  UINT add, insert, remove, reset, count, getText, getTextLength, getData, setData, findPrefix,
      findExact;
};
// Answers one of the string messages; *handled is false for any other.
LRESULT ListMessage(ListModel& model, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled,
                    const ListMessageNumbers& numbers);

// The height of an entry in a font.
int EntryHeight(HFONT font);

// The drop-down list of a combo box is a list box window of its own class
// that shows the combo box's entries and hands a tapped entry back. These
// messages pass between the two (a range the standard messages leave free).
inline const WCHAR* const kComboListClass = u"ComboLBox";
constexpr UINT kComboAttach = 0x01E0;   // to the list: wParam combo, lParam ListModel*
constexpr UINT kComboRefresh = 0x01E1;  // to the list: the selection moved
constexpr UINT kComboPick = 0x01E2;     // to the combo: wParam the tapped entry

}  // namespace ce::controls
