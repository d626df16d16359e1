// Renders a DetailView text (a small XML description of a column of
// fields) into child windows of a dialog: captions, one-line or expandable
// edits, choice fields stepped with left and right, and text paragraphs. It
// draws them in six colours given by the host, marks the current field,
// moves the selection with up and down, scrolls by whole fields, keeps each
// edit's value as the user types, and posts a message to the host when a
// value changes.
//
//   <DetailView><Fields>
//     <Field><ID>to</ID><Type>Spinner</Type><Label>Send by</Label>
//       <Options><Option>E-mail</Option><Option>SMS</Option></Options></Field>
//     <Field><Type>Text</Type><Label>A paragraph</Label></Field>
//   </Fields></DetailView>
#pragma once

#include <string>
#include <vector>

#include "ce/windows.h"
#include "core/CeString.h"

class CDetailViewPanel;

// A field's caption from the string table: {field id, string id}, the table
// ended by a null id.
struct DetailFieldText {
  const WCHAR* fieldId;
  UINT stringId;
};

class CDetailViewField {
 public:
  enum Kind { kEdit = 0, kChoice = 1, kText = 2 };
  static constexpr DWORD kBold = 2;
  static constexpr DWORD kCentred = 4;
  static constexpr DWORD kNumeric = 8;
  static constexpr DWORD kHidden = 16;
  static constexpr DWORD kExpandable = 32;

  bool IsSelectable() const { return m_kind != kText; }

  CDetailViewPanel* m_panel = nullptr;
  int m_index = 0;
  WNDPROC m_savedProc = nullptr;
  CeString m_id;
  CeString m_caption;  // a text field's paragraph
  int m_kind = kEdit;
  int m_maxChars = 0;  // 0: no limit
  DWORD m_flags = 0;
  CeString m_value;
  std::vector<CeString> m_options;
  int m_selected = 0;
  bool m_arrowPressed[2] = {false, false};  // left, right
  int m_y = 0;
  int m_height = 0;
  bool m_remeasured = false;
  HWND m_captionWindow = nullptr;
  HWND m_valueWindow = nullptr;
};

class CDetailViewPanel {
 public:
  // Messages to the field windows: take the focus; repaint now.
  static constexpr UINT WM_FIELD_FOCUS = WM_USER + 300;
  static constexpr UINT WM_FIELD_REPAINT = WM_USER + 301;
  // The six colours, in the host's order.
  enum Colour {
    kValueText = 0,
    kCaptionText = 1,
    kBackground = 2,
    kCurrentValueText = 3,
    kCurrentCaptionText = 4,
    kCurrentValueBackground = 5
  };

  CDetailViewPanel() = default;
  CDetailViewPanel(const CDetailViewPanel&) = delete;
  CDetailViewPanel& operator=(const CDetailViewPanel&) = delete;
  // Fonts, brushes and pens go; the value windows get their procedures back.
  ~CDetailViewPanel();

  bool Create(int x, int y, int width, int height, int fontSize, const COLORREF colours[6],
              HINSTANCE instance, UINT commitId, UINT cancelId, UINT changeMessage, HWND parent);
  // A text that does not parse or lacks "DetailView" or "Fields" gives no
  // fields. With a table and an instance, the named captions are set.
  void Parse(const char* detailView, const DetailFieldText* fieldTexts, HINSTANCE instance);
  // False when the parent gives no device context or no font can be made.
  bool CreateControls();
  // -1 keeps a value.
  void Layout(bool force, int x, int y, int width, int height);
  // The panel's part of the parent's dialog procedure.
  bool HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result,
                     bool* returnUnchanged);

  // A null id means the current field; ids compare exactly.
  bool AddOption(const WCHAR* fieldId, const WCHAR* text);
  bool SetFieldText(const WCHAR* fieldId, const WCHAR* text);
  bool SetValueText(const WCHAR* fieldId, const WCHAR* text);
  const WCHAR* GetFieldText(const WCHAR* fieldId) const;
  int GetOptionCount(const WCHAR* fieldId) const;
  int GetSelectedOption(const WCHAR* fieldId) const;

  void MoveSelection(int delta);
  int TopFor(int index) const;

  int GetFieldCount() const { return static_cast<int>(m_fields.size()); }
  const CDetailViewField* GetField(int i) const { return m_fields[i]; }
  int GetTopIndex() const { return m_topIndex; }
  int GetCurrentIndex() const { return m_currentIndex; }
  HWND GetScrollBar() const { return m_scrollBar; }
  HWND GetEditor() const { return m_editor; }
  bool IsEditing() const { return m_activeField != nullptr; }

  // The left edge of the box of an arrow (0 left, 1 right) drawn at the
  // right end of rect.
  static int DrawArrowBox(HDC hdc, const RECT& rect, int direction, HPEN pen, HBRUSH brush);

 private:
  struct Colours {
    COLORREF text;
    COLORREF background;
    HBRUSH brush;
    HPEN textPen;
    HPEN backgroundPen;
    HBRUSH pressedBrush;
  };

  CDetailViewField* Find(const WCHAR* fieldId) const;
  CDetailViewField* FieldOfWindow(HWND hwnd) const;
  bool SetFieldValue(CDetailViewField* field, const WCHAR* text);
  Colours GetColours(int index, bool caption) const;
  int MeasureText(const CDetailViewField& field) const;
  int ScrollBarWidth() const;
  void RepaintField(CDetailViewField* field);
  void OpenEditor(CDetailViewField* field);
  void CloseEditor(bool commit);
  LRESULT EditFieldProc(CDetailViewField* field, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT ChoiceFieldProc(CDetailViewField* field, HWND hwnd, UINT msg, WPARAM wParam,
                          LPARAM lParam);
  void PaintChoice(CDetailViewField* field, HWND hwnd);
  void NotifyChange(CDetailViewField* field);
  void DeleteGdiObjects();

  static LRESULT CALLBACK FieldProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  bool m_created = false;
  std::vector<CDetailViewField*> m_fields;
  int m_topIndex = 0;
  int m_currentIndex = 0;
  int m_x = 0;
  int m_y = 0;
  int m_width = 0;
  int m_height = 0;
  HINSTANCE m_instance = nullptr;
  int m_fontSize = 10;
  HFONT m_normalFont = nullptr;
  HFONT m_boldFont = nullptr;
  HFONT m_smallFont = nullptr;
  int m_normalHeight = 0;
  int m_boldHeight = 0;
  int m_smallHeight = 0;
  COLORREF m_colours[6] = {};
  HBRUSH m_brushes[6] = {};  // of colours 0, 2, 3 and 5
  HPEN m_pens[6] = {};       // of colours 0, 2, 3 and 5
  HWND m_parent = nullptr;
  HWND m_scrollBar = nullptr;
  UINT m_changeMessage = 0;
  HWND m_editor = nullptr;
  CDetailViewField* m_activeField = nullptr;
  UINT m_commitId = 0;
  UINT m_cancelId = 0;
  bool m_scrollBarShown = false;
  int m_layoutDepth = 0;
};
