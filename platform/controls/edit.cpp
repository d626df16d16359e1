// EDIT: single and multi-line text fields with a caret and a selection,
// typing filtered by the number-only and case styles (read at every
// character: a program may change them while the user types), a length
// limit, a password mask, a formatting rectangle and one level of undo.
//
// A multi-line field breaks its text at "\r\n" (or a lone "\n") and, unless
// it scrolls sideways (ES_AUTOHSCROLL), wraps words at the width of its
// formatting rectangle. Lines and character positions follow what is shown.
#include <algorithm>
#include <string>
#include <vector>

#include "controls/ControlState.h"
#include "controls/Controls.h"
#include "controls/ScrollBars.h"

namespace ce::controls {
namespace {

// A half-open range of text positions. After a line break the next start lies beyond this end;
// after a word wrap the two are equal.
struct Line {
  int start;
  int end;  // excluding the line break
};

// All that one field remembers between messages. Lines are not kept: each method that needs them
// calls Layout again, so they cannot fall behind the text, font or size.
struct EditState : user::ControlState {
  HFONT font = nullptr;
  std::u16string text;
  // The anchor may lie on either side of the caret; SelMin and SelMax put the two in order. When
  // they are equal nothing is selected.
  int anchor = 0;  // the selection runs from the anchor to the caret
  int caret = 0;
  // Applies to text put in through ReplaceSelection. WM_CREATE raises it for a multi-line field.
  int limit = 30000;
  bool modified = false;
  WCHAR passwordChar = u'*';
  LPARAM inputMode = IM_SPELL;
  RECT format{};
  bool formatSet = false;  // set by EM_SETRECT; otherwise follows the client area
  int leftMargin = 1;
  int rightMargin = 1;
  int firstLine = 0;  // multi-line: the first line shown
  int scrollX = 0;    // single-line: pixels scrolled to the left
  // The x, from the start of a line, that Up and Down aim for; -1 when there is none and the next
  // vertical move has to take it from the caret.
  int preferredX = -1;
  bool selecting = false;
  // The text before the last edit or, after an undo, the text that was undone.
  std::u16string undoText;
  int undoCaret = 0;
  bool canUndo = false;
};

EditState* State(HWND hwnd) { return StateOf<EditState>(hwnd); }
bool IsMulti(HWND hwnd) { return (StyleOf(hwnd) & ES_MULTILINE) != 0; }

int SelMin(const EditState& s) { return std::min(s.anchor, s.caret); }
int SelMax(const EditState& s) { return std::max(s.anchor, s.caret); }

// A memory DC with the field's font, for measuring.
class MeasureDc {
 public:
  // Without a font the DC keeps its default one, so measuring works before WM_SETFONT too. The
  // font is borrowed and is not deleted here.
  explicit MeasureDc(HFONT font) : dc_(CreateCompatibleDC(nullptr)) {
    if (font) SelectObject(dc_, font);
  }
  ~MeasureDc() { DeleteDC(dc_); }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

int TextWidth(HDC dc, const WCHAR* text, int count) {
  if (count <= 0) return 0;
  SIZE size{};
  GetTextExtentPoint32W(dc, text, count, &size);
  return size.cx;
}

// At least 1, because callers divide by it.
int LineHeightOf(HDC dc) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  return std::max<int>(1, tm.tmHeight);
}

// What the field shows: the text, or its mask.
std::u16string Shown(HWND hwnd, const EditState& s) {
  // The mask has as many characters as the text, so a position in one is valid in the other, and
  // measuring, hit testing and drawing can share indexes. Multi-line fields are not masked.
  if ((StyleOf(hwnd) & ES_PASSWORD) && !IsMulti(hwnd)) {
    return std::u16string(s.text.size(), s.passwordChar ? s.passwordChar : u'*');
  }
  return s.text;
}

// A rectangle set by the program is used as it is, without the margins. Otherwise the client area
// is narrowed by them, and right is held at left so that the width is not negative.
RECT FormatRect(HWND hwnd, const EditState& s) {
  if (s.formatSet) return s.format;
  RECT r;
  GetClientRect(hwnd, &r);
  r.left += s.leftMargin;
  r.right -= s.rightMargin;
  r.top += 1;
  if (r.right < r.left) r.right = r.left;
  return r;
}

// Gives at least one line, even for empty text, so callers may use lines[0] and the result of
// LineOf unchecked. A single-line field is one line whatever its text holds.
std::vector<Line> Layout(HWND hwnd, const EditState& s, HDC dc) {
  std::vector<Line> lines;
  const std::u16string& t = s.text;
  if (!IsMulti(hwnd)) {
    lines.push_back({0, static_cast<int>(t.size())});
    return lines;
  }
  RECT fr = FormatRect(hwnd, s);
  int width = fr.right - fr.left;
  bool wrap = !(StyleOf(hwnd) & ES_AUTOHSCROLL) && width > 0;
  int n = static_cast<int>(t.size());
  int i = 0;
  for (;;) {
    int end = i;
    while (end < n && t[end] != u'\r' && t[end] != u'\n') ++end;
    // Wrap [i, end) into lines of the width.
    int start = i;
    // Each pass cuts one line off the front until the rest fits. If five characters of "one two"
    // fit, the search back from there finds the blank at 3, so the lines are "one " and "two": the
    // blank stays on the upper line.
    while (wrap && end - start > 0) {
      int fit = 0;
      SIZE size{};
      GetTextExtentExPointW(dc, t.data() + start, end - start, width, &fit, nullptr, &size);
      if (fit >= end - start) break;
      // At least one character is taken even when none fits; otherwise a very narrow field would
      // loop here for ever.
      int cut = start + std::max(fit, 1);
      // Break after the last blank that fits, when there is one.
      for (int k = start + fit; k > start; --k) {
        if (t[k - 1] == u' ' || t[k - 1] == u'\t') {
          cut = k;
          break;
        }
      }
      lines.push_back({start, cut});
      start = cut;
    }
    lines.push_back({start, end});
    // Text that ends in a break goes round once more and gets an empty last line, where the caret
    // can stand: "a\r\n" gives {0, 1} and {3, 3}.
    if (end >= n) break;
    // Skip the break: "\r\n", "\n" or a lone "\r".
    i = end + 1;
    if (t[end] == u'\r' && i < n && t[i] == u'\n') ++i;
    if (i > n) break;
  }
  return lines;
}

int LineOf(const std::vector<Line>& lines, int index) {
  for (size_t k = 0; k < lines.size(); ++k) {
    const Line& l = lines[k];
    bool last = k + 1 == lines.size();
    if (index < l.start) return static_cast<int>(k > 0 ? k - 1 : 0);
    if (index <= l.end && (last || index < lines[k + 1].start)) return static_cast<int>(k);
  }
  return static_cast<int>(lines.size()) - 1;
}

// The x of a character position within its line, from the line's start.
int XOf(HDC dc, const std::u16string& shown, const Line& l, int index) {
  // The clamp makes a position inside the line break measure as the end of the line.
  return TextWidth(dc, shown.data() + l.start, std::clamp(index, l.start, l.end) - l.start);
}

// Picks the character boundary nearest to x, by measuring ever longer starts of the line. With
// characters 10 wide, x = 14 gives the boundary after the first one. At x = 15 the two neighbours
// are equally near and the left one stays.
int IndexAtX(HDC dc, const std::u16string& shown, const Line& l, int x) {
  if (x <= 0) return l.start;
  int best = l.start, bestDistance = x;
  for (int i = l.start + 1; i <= l.end; ++i) {
    int d = std::abs(TextWidth(dc, shown.data() + l.start, i - l.start) - x);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// Counts whole lines: a rectangle 50 high with lines of 16 holds 3. It is never less than 1, so
// paging always moves.
int VisibleLines(HWND hwnd, const EditState& s, HDC dc) {
  RECT fr = FormatRect(hwnd, s);
  return std::max(1, static_cast<int>(fr.bottom - fr.top) / LineHeightOf(dc));
}

int AlignOffset(HWND hwnd, int lineWidth, int boxWidth) {
  DWORD style = StyleOf(hwnd);
  if (lineWidth >= boxWidth) return 0;
  if (style & ES_RIGHT) return boxWidth - lineWidth;
  if (style & ES_CENTER) return (boxWidth - lineWidth) / 2;
  return 0;
}

// The bar counts in lines, from 0 to the last one, with the visible lines as its page.
// SIF_DISABLENOSCROLL greys the bar instead of hiding it when there is nothing to scroll, so the
// client width, and with it the word wrap, does not jump.
void UpdateScrollBar(HWND hwnd, EditState& s, int lineCount, int visible) {
  if (!IsMulti(hwnd) || !(StyleOf(hwnd) & WS_VSCROLL)) return;
  SCROLLINFO si{sizeof(SCROLLINFO),
                SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                0,
                std::max(0, lineCount - 1),
                static_cast<UINT>(visible),
                s.firstLine,
                0};
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
}

// Scrolls so that the caret shows.
void ShowCaret(HWND hwnd, EditState& s) {
  // Changes the scroll position but does not repaint the text; callers invalidate for themselves.
  MeasureDc m(s.font);
  std::u16string shown = Shown(hwnd, s);
  auto lines = Layout(hwnd, s, m.get());
  RECT fr = FormatRect(hwnd, s);
  if (IsMulti(hwnd)) {
    int line = LineOf(lines, s.caret);
    int visible = VisibleLines(hwnd, s, m.get());
    if (line < s.firstLine) s.firstLine = line;
    if (line >= s.firstLine + visible) s.firstLine = line - visible + 1;
    s.firstLine = std::clamp(s.firstLine, 0, std::max(0, static_cast<int>(lines.size()) - 1));
    UpdateScrollBar(hwnd, s, static_cast<int>(lines.size()), visible);
  } else {
    int width = fr.right - fr.left;
    int x = XOf(m.get(), shown, lines[0], s.caret);
    if (x - s.scrollX > width) s.scrollX = x - width;
    // Going left, a third of the width is kept in view before the caret. With a width of 90 and
    // the caret at 200, scrollX becomes 170.
    if (x < s.scrollX) s.scrollX = std::max(0, x - width / 3);
    int total = TextWidth(m.get(), shown.data(), static_cast<int>(shown.size()));
    // After a deletion the text may end short of the right edge while still scrolled. This pulls
    // it back: a total of 120 in a width of 90 allows a scrollX of 30 at most.
    if (total - s.scrollX < width) s.scrollX = std::max(0, total - width);
  }
}

// The order is part of the contract with the parent: EN_UPDATE goes out before the repaint is
// asked for, EN_CHANGE after it.
void Changed(HWND hwnd) {
  Notify(hwnd, EN_UPDATE);
  InvalidateRect(hwnd, nullptr, TRUE);
  Notify(hwnd, EN_CHANGE);
}

// Has to run before the text is altered. It overwrites the previous copy, so just the latest edit
// can be undone.
void RememberForUndo(EditState& s) {
  s.undoText = s.text;
  s.undoCaret = s.caret;
  s.canUndo = true;
}

// Puts text in place of the selection, within the limit; false when none of
// it fitted.
bool ReplaceSelection(HWND hwnd, std::u16string_view with, bool user) {
  EditState* s = State(hwnd);
  if (!s) return false;
  int a = SelMin(*s), b = SelMax(*s);
  // The selection is about to go, so its length counts as free: a full field with a limit of 10
  // and 3 characters selected has room for 3. Room can be negative, as WM_SETTEXT does not apply
  // the limit.
  int room = s->limit - (static_cast<int>(s->text.size()) - (b - a));
  std::u16string_view add = with;
  bool cut = false;
  if (static_cast<int>(add.size()) > room) {
    add = add.substr(0, static_cast<size_t>(std::max(0, room)));
    cut = true;
  }
  // With nothing selected and no room, the text and the undo copy stay as they are. With a
  // selection the edit goes ahead even if nothing new fits, and the selected text is removed.
  if (cut && add.empty() && a == b) {
    Notify(hwnd, EN_MAXTEXT);
    return false;
  }
  RememberForUndo(*s);
  s->text.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), add);
  s->anchor = s->caret = a + static_cast<int>(add.size());
  s->preferredX = -1;
  if (user) s->modified = true;
  ShowCaret(hwnd, *s);
  Changed(hwnd);
  if (cut) Notify(hwnd, EN_MAXTEXT);
  return true;
}

// One step left or right, a line break counting as one.
int Step(const std::u16string& t, int from, int direction) {
  int n = static_cast<int>(t.size());
  // "\r\n" is passed as a whole so that the caret does not stop between its halves. In "a\r\nb" a
  // step left from 3 goes to 1, and a step right from 1 goes to 3.
  if (direction < 0) {
    if (from <= 0) return 0;
    if (from >= 2 && t[from - 1] == u'\n' && t[from - 2] == u'\r') return from - 2;
    return from - 1;
  }
  if (from >= n) return n;
  if (from + 1 < n && t[from] == u'\r' && t[from + 1] == u'\n') return from + 2;
  return from + 1;
}

// The reverse of PointOfChar: the height gives the line, then x, less the alignment offset and
// plus the scroll of a single-line field, gives the character. Points above or below the text are
// clamped to the first or last line. lineOut may be null.
int CharFromPoint(HWND hwnd, EditState& s, int x, int y, int* lineOut) {
  MeasureDc m(s.font);
  std::u16string shown = Shown(hwnd, s);
  auto lines = Layout(hwnd, s, m.get());
  RECT fr = FormatRect(hwnd, s);
  int line = 0;
  if (IsMulti(hwnd)) {
    line = s.firstLine + (y - fr.top) / LineHeightOf(m.get());
    line = std::clamp(line, 0, static_cast<int>(lines.size()) - 1);
  }
  const Line& l = lines[line];
  int lineWidth = XOf(m.get(), shown, l, l.end);
  int offset = AlignOffset(hwnd, lineWidth, fr.right - fr.left);
  int lx = x - fr.left - offset + (IsMulti(hwnd) ? 0 : s.scrollX);
  if (lineOut) *lineOut = line;
  return IndexAtX(m.get(), shown, l, lx);
}

// The result may lie outside the formatting rectangle, even at negative coordinates, when the
// character is scrolled out of view.
POINT PointOfChar(HWND hwnd, EditState& s, int index) {
  MeasureDc m(s.font);
  std::u16string shown = Shown(hwnd, s);
  auto lines = Layout(hwnd, s, m.get());
  RECT fr = FormatRect(hwnd, s);
  int line = LineOf(lines, index);
  const Line& l = lines[line];
  int lineWidth = XOf(m.get(), shown, l, l.end);
  int offset = AlignOffset(hwnd, lineWidth, fr.right - fr.left);
  int x = fr.left + offset + XOf(m.get(), shown, l, index) - (IsMulti(hwnd) ? 0 : s.scrollX);
  int y = fr.top + (IsMulti(hwnd) ? (line - s.firstLine) * LineHeightOf(m.get()) : 0);
  return {x, y};
}

void Paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  EditState* s = State(hwnd);
  RECT client;
  GetClientRect(hwnd, &client);
  DWORD style = StyleOf(hwnd);
  // A read-only or disabled field asks its parent for the colours of a static control, and shows
  // no caret.
  bool readOnly = (style & ES_READONLY) || !IsWindowEnabled(hwnd);
  HBRUSH brush = ParentColors(hwnd, dc, readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  if (brush) FillRect(dc, &client, brush);
  if (s) {
    HGDIOBJ oldFont = s->font ? SelectObject(dc, s->font) : nullptr;
    std::u16string shown = Shown(hwnd, *s);
    auto lines = Layout(hwnd, *s, dc);
    RECT fr = FormatRect(hwnd, *s);
    int h = LineHeightOf(dc);
    bool focused = GetFocus() == hwnd;
    bool showSel = focused || (style & ES_NOHIDESEL);
    int selA = SelMin(*s), selB = SelMax(*s);
    COLORREF text = GetTextColor(dc);
    SetBkMode(dc, TRANSPARENT);
    // Saved after the font is selected, so RestoreDC undoes the clipping and the colours but keeps
    // the field's font.
    SaveDC(dc);
    IntersectClipRect(dc, fr.left, fr.top, fr.right, fr.bottom);
    bool multi = IsMulti(hwnd);
    int first = multi ? s->firstLine : 0;
    for (int k = first; k < static_cast<int>(lines.size()); ++k) {
      int y = fr.top + (k - first) * h;
      // A last line that fits only in part is still drawn, and the clip rectangle cuts it off.
      if (y >= fr.bottom) break;
      const Line& l = lines[k];
      int width = XOf(dc, shown, l, l.end);
      int x0 = fr.left + AlignOffset(hwnd, width, fr.right - fr.left) - (multi ? 0 : s->scrollX);
      ExtTextOutW(dc, x0, y, 0, nullptr, shown.data() + l.start, static_cast<UINT>(l.end - l.start),
                  nullptr);
      // The part of the selection that falls on this line. The line is drawn whole first, then
      // this part again over a highlight. A selected line break shows nothing, as it lies outside
      // the line.
      int a = std::max(selA, l.start), b = std::min(selB, l.end);
      if (showSel && a < b) {
        RECT sel{x0 + XOf(dc, shown, l, a), y, x0 + XOf(dc, shown, l, b), y + h};
        FillRect(dc, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        ExtTextOutW(dc, sel.left, y, 0, nullptr, shown.data() + a, static_cast<UINT>(b - a),
                    nullptr);
        SetTextColor(dc, text);
      }
    }
    if (focused && !readOnly) {
      // The caret is a bar one pixel wide painted with the text, so moving it takes a repaint of
      // the field.
      POINT c = PointOfChar(hwnd, *s, s->caret);
      RECT caret{c.x, c.y, c.x + 1, c.y + h};
      HBRUSH b = CreateSolidBrush(text);
      FillRect(dc, &caret, b);
      DeleteObject(b);
    }
    RestoreDC(dc, -1);
    // Comes after RestoreDC, which would otherwise select the field's font again.
    if (oldFont) SelectObject(dc, oldFont);
  }
  EndPaint(hwnd, &ps);
}

// With extend the anchor stays, so the selection grows or shrinks. preferredX is left alone
// because MoveLines depends on it; callers that move sideways reset it first.
void MoveCaret(HWND hwnd, EditState& s, int to, bool extend) {
  s.caret = std::clamp(to, 0, static_cast<int>(s.text.size()));
  if (!extend) s.anchor = s.caret;
  ShowCaret(hwnd, s);
  InvalidateRect(hwnd, nullptr, FALSE);
}

// Up or down by `count` lines, keeping the column the caret came from.
void MoveLines(HWND hwnd, EditState& s, int count, bool extend) {
  MeasureDc m(s.font);
  std::u16string shown = Shown(hwnd, s);
  auto lines = Layout(hwnd, s, m.get());
  int line = LineOf(lines, s.caret);
  if (s.preferredX < 0) s.preferredX = XOf(m.get(), shown, lines[line], s.caret);
  // A page move near either end stops at the first or last line.
  int target = std::clamp(line + count, 0, static_cast<int>(lines.size()) - 1);
  int x = s.preferredX;
  MoveCaret(hwnd, s, IndexAtX(m.get(), shown, lines[target], x), extend);
  s.preferredX = x;
}

// Whether Up (-1) or Down (+1) has a line to move the caret to.
bool HasLineTowards(HWND hwnd, const EditState& s, int dir) {
  // False for a single-line field, so WM_GETDLGCODE leaves Up and Down to the dialog.
  if (!IsMulti(hwnd)) return false;
  MeasureDc m(s.font);
  auto lines = Layout(hwnd, s, m.get());
  int line = LineOf(lines, s.caret);
  return dir < 0 ? line > 0 : line + 1 < static_cast<int>(lines.size());
}

void KeyDown(HWND hwnd, EditState& s, WPARAM key) {
  bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
  bool multi = IsMulti(hwnd);
  int n = static_cast<int>(s.text.size());
  switch (key) {
    case VK_LEFT:
    case VK_RIGHT: {
      int dir = key == VK_LEFT ? -1 : 1;
      s.preferredX = -1;
      // Without Shift an arrow first closes the selection at the side it points to, without a
      // step: with 3 to 7 selected, Left goes to 3 and Right to 7.
      if (!shift && s.anchor != s.caret) {
        MoveCaret(hwnd, s, dir < 0 ? SelMin(s) : SelMax(s), false);
      } else {
        MoveCaret(hwnd, s, Step(s.text, s.caret, dir), shift);
      }
      return;
    }
    case VK_UP:
    case VK_DOWN:
      if (multi) {
        MoveLines(hwnd, s, key == VK_UP ? -1 : 1, shift);
      } else {
        // In a single-line field Up and Down act as Left and Right by one character.
        s.preferredX = -1;
        MoveCaret(hwnd, s, Step(s.text, s.caret, key == VK_UP ? -1 : 1), shift);
      }
      return;
    case VK_PRIOR:
    case VK_NEXT:
      if (multi) {
        MeasureDc m(s.font);
        int page = VisibleLines(hwnd, s, m.get());
        MoveLines(hwnd, s, key == VK_PRIOR ? -page : page, shift);
      }
      return;
    case VK_HOME:
    case VK_END: {
      s.preferredX = -1;
      int to = key == VK_HOME ? 0 : n;
      // Home and End work on the line as shown, so in wrapped text they do not go to the ends of
      // the paragraph.
      if (multi) {
        MeasureDc m(s.font);
        auto lines = Layout(hwnd, s, m.get());
        const Line& l = lines[LineOf(lines, s.caret)];
        to = key == VK_HOME ? l.start : l.end;
      }
      MoveCaret(hwnd, s, to, shift);
      return;
    }
    case VK_DELETE:
      if (StyleOf(hwnd) & ES_READONLY) return;
      // With no selection the next character, or a whole "\r\n", is selected first by moving the
      // anchor, and ReplaceSelection then removes it like any other selection.
      if (s.anchor == s.caret) {
        if (s.caret >= n) return;
        s.anchor = Step(s.text, s.caret, 1);
      }
      ReplaceSelection(hwnd, u"", true);
      return;
  }
}

// Typed characters pass the filters here before they reach ReplaceSelection. Control characters
// are dealt with first, so that Backspace is not stopped by the number-only test.
void Char(HWND hwnd, EditState& s, WCHAR ch) {
  DWORD style = StyleOf(hwnd);
  if (style & ES_READONLY) {
    MessageBeep(0);
    return;
  }
  bool multi = (style & ES_MULTILINE) != 0;
  if (ch == VK_BACK) {
    // The mirror of Delete: the anchor steps back over one character or line break. At the start
    // of the text there is nothing to remove.
    if (s.anchor == s.caret) {
      if (s.caret == 0) return;
      s.anchor = Step(s.text, s.caret, -1);
    }
    ReplaceSelection(hwnd, u"", true);
    return;
  }
  // Enter is stored as the pair "\r\n", which Layout and Step treat as one break. A single-line
  // field drops it.
  if (ch == u'\r' || ch == u'\n') {
    if (multi) ReplaceSelection(hwnd, u"\r\n", true);
    return;
  }
  if (ch == u'\t') {
    if (multi) ReplaceSelection(hwnd, u"\t", true);
    return;
  }
  // Other control characters, such as the 3 that Ctrl+C sends, are not text.
  if (ch < 0x20) return;
  if ((style & ES_NUMBER) && (ch < u'0' || ch > u'9')) {
    MessageBeep(0);
    return;
  }
  // ASCII letters alone are changed, by the fixed distance of 32 between the cases: 'a', 97,
  // becomes 'A', 65.
  if ((style & ES_UPPERCASE) && ch >= u'a' && ch <= u'z') ch -= 32;
  if ((style & ES_LOWERCASE) && ch >= u'A' && ch <= u'Z') ch += 32;
  ReplaceSelection(hwnd, std::u16string_view(&ch, 1), true);
}

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // The stylus on the control's own scroll bar scrolls it.
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && WindowBarInput(hwnd, msg, wParam, lParam)) {
    return 0;
  }
  EditState* s = State(hwnd);
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    // The first text is taken whole, without the limit and without telling the parent.
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      if (cs->lpszName) s->text = TextOf(cs->lpszName);
      if (cs->style & ES_MULTILINE) s->limit = 0x7FFFFFFE;
      return 0;
    }
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    // A new width may wrap the text anew and move the caret to another line, so the scroll
    // position is worked out again.
    case WM_SIZE:
      ShowCaret(hwnd, *s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    // New text starts afresh: no selection, no scrolling, not modified, nothing to undo. The
    // length limit is not applied.
    case WM_SETTEXT: {
      s->text = TextOf(reinterpret_cast<LPCWSTR>(lParam));
      s->anchor = s->caret = 0;
      s->firstLine = 0;
      s->scrollX = 0;
      s->modified = false;
      s->canUndo = false;
      DefWindowProcW(hwnd, msg, wParam, lParam);
      ShowCaret(hwnd, *s);
      // A multi-line field only repaints here; a single-line one also sends EN_UPDATE and
      // EN_CHANGE.
      if (IsMulti(hwnd)) {
        InvalidateRect(hwnd, nullptr, TRUE);
      } else {
        Changed(hwnd);
      }
      return TRUE;
    }
    case WM_GETTEXT:
      return CopyOut(s->text, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      ShowCaret(hwnd, *s);
      if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(s->font);
    case WM_CHAR:
      Char(hwnd, *s, static_cast<WCHAR>(wParam));
      return 0;
    case WM_KEYDOWN:
      KeyDown(hwnd, *s, wParam);
      return 0;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      bool shift = (wParam & MK_SHIFT) != 0;
      // Found before MoveCaret runs, since that may scroll the text under the stylus. With Shift
      // held the old anchor stays and the selection reaches to the point touched.
      int at = CharFromPoint(hwnd, *s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), nullptr);
      s->preferredX = -1;
      s->selecting = true;
      MoveCaret(hwnd, *s, at, shift);
      return 0;
    }
    case WM_MOUSEMOVE:
      // A drag counts only if it began with a press in this field, which set selecting.
      if (s->selecting && (wParam & MK_LBUTTON)) {
        int at = CharFromPoint(hwnd, *s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), nullptr);
        MoveCaret(hwnd, *s, at, true);
      }
      return 0;
    case WM_LBUTTONUP:
      s->selecting = false;
      return 0;
    case WM_SETFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      s->selecting = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      Notify(hwnd, EN_KILLFOCUS);
      return 0;
    // Paint chooses its colours by whether the window is enabled.
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    // Moves the view and leaves the caret where it is, so the caret may go out of sight until the
    // next ShowCaret.
    case WM_VSCROLL: {
      MeasureDc m(s->font);
      auto lines = Layout(hwnd, *s, m.get());
      int visible = VisibleLines(hwnd, *s, m.get());
      ScrollValues v;
      v.max = std::max(0, static_cast<int>(lines.size()) - 1);
      v.page = static_cast<UINT>(visible);
      v.pos = s->firstLine;
      v.Clamp();
      s->firstLine =
          ScrollTarget(v, LOWORD(wParam), static_cast<SHORT>(HIWORD(wParam)), 1, visible);
      UpdateScrollBar(hwnd, *s, static_cast<int>(lines.size()), visible);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_GETSEL: {
      int a = SelMin(*s), b = SelMax(*s);
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(a);
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(b);
      // The packed result has 16 bits for each end, so larger positions are capped at 65535. The
      // two pointers receive them in full.
      return MAKELRESULT(std::min(a, 0xFFFF), std::min(b, 0xFFFF));
    }
    case EM_SETSEL: {
      int n = static_cast<int>(s->text.size());
      int a = static_cast<int>(static_cast<LONG>(wParam));
      int b = static_cast<int>(static_cast<LONG>(lParam));
      if (a < 0) {
        // A start of -1 removes the selection, leaving the caret.
        s->anchor = s->caret;
      } else {
        // An end of -1 means the end of the text, so 0 and -1 select everything. The order of the
        // two is kept: 5 and 2 put the anchor at 5 and the caret at 2.
        if (b < 0 || b > n) b = n;
        s->anchor = std::min(a, n);
        s->caret = b;
      }
      s->preferredX = -1;
      ShowCaret(hwnd, *s);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    // Does not pass through Char, so the number and case styles and ES_READONLY have no say here;
    // the length limit does.
    case EM_REPLACESEL:
      ReplaceSelection(hwnd, TextOf(reinterpret_cast<LPCWSTR>(lParam)), true);
      return 0;
    // Text that is already longer is not cut; the limit counts at the next insertion.
    case EM_LIMITTEXT:
      // 0 lifts the limit.
      s->limit = wParam ? static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFE)) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return s->limit;
    // The window style is the one place where this is kept, and Paint, Char and KeyDown read it
    // there each time.
    case EM_SETREADONLY: {
      DWORD style = StyleOf(hwnd);
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_GETMODIFY:
      return s->modified;
    case EM_SETMODIFY:
      s->modified = wParam != 0;
      return 0;
    // A zero character clears ES_PASSWORD, and the text is then shown as it is.
    case EM_SETPASSWORDCHAR: {
      s->passwordChar = static_cast<WCHAR>(wParam);
      DWORD style = StyleOf(hwnd);
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return (StyleOf(hwnd) & ES_PASSWORD) ? s->passwordChar : 0;
    case EM_SETINPUTMODE:
      s->inputMode = lParam;
      return TRUE;
    case EM_GETINPUTMODE:
      return s->inputMode;
    case EM_GETRECT: {
      if (lParam) *reinterpret_cast<RECT*>(lParam) = FormatRect(hwnd, *s);
      return 0;
    }
    // The two messages differ only in the repaint. A null rectangle makes the field follow its
    // client area again.
    case EM_SETRECT:
    case EM_SETRECTNP: {
      if (lParam) {
        s->format = *reinterpret_cast<const RECT*>(lParam);
        s->formatSet = true;
      } else {
        s->formatSet = false;
      }
      ShowCaret(hwnd, *s);
      if (msg == EM_SETRECT) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    // EC_USEFONTINFO gives a margin of one pixel. Margins have no effect while a rectangle from
    // EM_SETRECT is in force, as FormatRect then ignores them.
    case EM_SETMARGINS:
      if (wParam & EC_LEFTMARGIN)
        s->leftMargin = LOWORD(lParam) == EC_USEFONTINFO ? 1 : LOWORD(lParam);
      if (wParam & EC_RIGHTMARGIN)
        s->rightMargin = HIWORD(lParam) == EC_USEFONTINFO ? 1 : HIWORD(lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case EM_GETMARGINS:
      return MAKELRESULT(s->leftMargin, s->rightMargin);
    case EM_CANUNDO:
      return s->canUndo;
    case EM_UNDO:
    case WM_UNDO: {
      if (!s->canUndo) return FALSE;
      // Swapping makes a second undo a redo: after typing c behind "ab", the first gives "ab" and
      // the next "abc" again. canUndo stays set for this.
      std::swap(s->text, s->undoText);
      std::swap(s->caret, s->undoCaret);
      s->anchor = s->caret;
      ShowCaret(hwnd, *s);
      Changed(hwnd);
      return TRUE;
    }
    case EM_EMPTYUNDOBUFFER:
      s->canUndo = false;
      return 0;
    // The check for a selection matters: an empty one would still go through ReplaceSelection,
    // replace the undo copy and report a change.
    case WM_CLEAR:
      if (s->anchor != s->caret && !(StyleOf(hwnd) & ES_READONLY))
        ReplaceSelection(hwnd, u"", true);
      return 0;
    // These all need the current lines, so one layout is made for the whole group.
    case EM_GETLINECOUNT:
    case EM_LINEINDEX:
    case EM_LINELENGTH:
    case EM_LINEFROMCHAR:
    case EM_GETLINE:
    case EM_GETFIRSTVISIBLELINE:
    case EM_LINESCROLL:
    case EM_SCROLL:
    case EM_SCROLLCARET: {
      MeasureDc m(s->font);
      auto lines = Layout(hwnd, *s, m.get());
      int count = static_cast<int>(lines.size());
      int visible = VisibleLines(hwnd, *s, m.get());
      switch (msg) {
        case EM_GETLINECOUNT:
          return count;
        // A negative line means the one with the caret; a line past the last gives -1.
        case EM_LINEINDEX: {
          int line = static_cast<int>(static_cast<LONG>(wParam));
          if (line < 0) line = LineOf(lines, s->caret);
          return line < count ? lines[line].start : -1;
        }
        // wParam is a character position, not a line number; the length returned is that of the
        // line holding it.
        case EM_LINELENGTH: {
          int index = static_cast<int>(static_cast<LONG>(wParam));
          if (index < 0) {
            const Line& l = lines[LineOf(lines, s->caret)];
            return (l.end - l.start) - (SelMax(*s) - SelMin(*s));
          }
          if (index > static_cast<int>(s->text.size())) return 0;
          const Line& l = lines[LineOf(lines, index)];
          return l.end - l.start;
        }
        case EM_LINEFROMCHAR: {
          int index = static_cast<int>(static_cast<LONG>(wParam));
          return LineOf(lines, index < 0 ? s->caret : index);
        }
        case EM_GETLINE: {
          int line = static_cast<int>(wParam);
          auto* buffer = reinterpret_cast<WCHAR*>(lParam);
          if (!buffer || line < 0 || line >= count) return 0;
          // The caller puts the size of the buffer in its first element, so it must be read before
          // the copy overwrites it. No terminating null is added; the caller goes by the count
          // returned.
          int room = buffer[0];
          const Line& l = lines[line];
          int n = std::min(room, l.end - l.start);
          std::copy(s->text.begin() + l.start, s->text.begin() + l.start + n, buffer);
          return n;
        }
        // For a single-line field the answer is a character position, the one at the left edge,
        // not a line.
        case EM_GETFIRSTVISIBLELINE:
          if (!IsMulti(hwnd)) {
            return IndexAtX(m.get(), Shown(hwnd, *s), lines[0], s->scrollX);
          }
          return s->firstLine;
        case EM_LINESCROLL:
        case EM_SCROLL: {
          if (!IsMulti(hwnd)) return FALSE;
          int before = s->firstLine;
          int delta = 0;
          if (msg == EM_LINESCROLL) {
            delta = static_cast<int>(static_cast<LONG>(lParam));
          } else if (wParam == SB_LINEUP || wParam == SB_LINEDOWN) {
            delta = wParam == SB_LINEUP ? -1 : 1;
          } else if (wParam == SB_PAGEUP || wParam == SB_PAGEDOWN) {
            delta = wParam == SB_PAGEUP ? -visible : visible;
          }
          s->firstLine = std::clamp(s->firstLine + delta, 0, std::max(0, count - 1));
          UpdateScrollBar(hwnd, *s, count, visible);
          InvalidateRect(hwnd, nullptr, TRUE);
          if (msg == EM_LINESCROLL) return TRUE;
          return MAKELRESULT(static_cast<WORD>(s->firstLine - before), TRUE);
        }
        case EM_SCROLLCARET:
          ShowCaret(hwnd, *s);
          InvalidateRect(hwnd, nullptr, TRUE);
          return TRUE;
      }
      return 0;
    }
    case EM_POSFROMCHAR: {
      int index = static_cast<int>(wParam);
      // A position equal to the length is allowed and gives the place after the last character.
      if (index < 0 || index > static_cast<int>(s->text.size())) return -1;
      POINT p = PointOfChar(hwnd, *s, index);
      return MAKELRESULT(static_cast<WORD>(p.x), static_cast<WORD>(p.y));
    }
    case EM_CHARFROMPOS: {
      int line = 0;
      int at = CharFromPoint(hwnd, *s, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), &line);
      return MAKELRESULT(at, line);
    }
    case WM_GETDLGCODE: {
      // DLGC_HASSETSEL tells the dialog that EM_SETSEL works here, which it uses to select the
      // text when the user tabs in.
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      DWORD style = StyleOf(hwnd);
      // Null when the dialog asks in general and not about one message, so both tests below check
      // it first.
      auto* m = reinterpret_cast<const MSG*>(lParam);
      // A multi-line field that takes Enter keeps it from the dialog.
      if ((style & ES_MULTILINE) && (style & ES_WANTRETURN) && m && m->message == WM_KEYDOWN &&
          m->wParam == VK_RETURN) {
        code |= DLGC_WANTALLKEYS;
      }
      // Up and Down stay in a multi-line field while it has lines that way.
      if (m && m->message == WM_KEYDOWN && (m->wParam == VK_UP || m->wParam == VK_DOWN) &&
          HasLineTowards(hwnd, *s, m->wParam == VK_UP ? -1 : 1)) {
        code |= DLGC_WANTMESSAGE;
      }
      return code;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Has to run before the first EDIT window is created, as windows are made by class name.
void RegisterEdit() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = EditProc;
  wc.lpszClassName = u"EDIT";
  user::RegisterSystemClass(wc);
}

}  // namespace ce::controls
