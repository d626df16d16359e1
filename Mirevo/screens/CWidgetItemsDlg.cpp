/*
 * Runs the screen that lists a widget's entries and carries out the commands on them. DoModal
 * loads the stored values, OnInitDialog builds the window and Layout creates the list, which draws
 * from the same CWidgetPrefs object that the commands change. Keys, soft keys and the platform's
 * cancel are mostly turned into posted commands that meet in OnCommand. Adding, editing and
 * deleting store the values straight away, while a move swaps them in memory until it is dropped
 * or cancelled. m_state gathers the outcome, and the exits go through EndWith.
 */
#include "Mirevo/screens/CWidgetItemsDlg.h"

#include <string>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/CSyncScheduleDlg.h"
#include "Mirevo/screens/CWidgetItemDlg.h"
#include "Mirevo/screens/CWidgetItemsListCtrl.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "ce/aygshell.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "model/CWidgetPrefs.h"
#include "sync/CStrandDef.h"
#include "ui/CFontCache.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"
#include "ui/MenuUtils.h"
#include "ui/NavBar.h"

namespace {

constexpr UINT IDS_ITEM_REQUIRED = 364;
// The title row's height is measured with this font, and the column titles are then drawn in the
// smaller one below.
constexpr SHORT kTitlePoints = 10;
constexpr SHORT kColumnTitlePoints = 8;
// The list view's notification of a key.
constexpr UINT kListKeyDown = static_cast<UINT>(-155);

}  // namespace

CWidgetItemsDlg::CWidgetItemsDlg() : CeDialog(IDD_SCREEN_LIST), m_menuId(IDM_WIDGET_ITEMS) {}

CWidgetItemsDlg::~CWidgetItemsDlg() {
  delete m_list;
  delete m_headerStrip;
}

// A widget without preferences opens no window and reports that nothing was done, so the other
// methods can rely on m_source and m_preferences. m_listDef may still be null, which gives a list
// without columns. None of the three is deleted here.
SHORT CWidgetItemsDlg::DoModal(CStrandDef* source, bool startWithAdd, HWND owner, HWND parent) {
  Scoper scope("CWidgetItemsDlg::DoModal()");
  m_source = source;
  m_preferences = source != nullptr ? source->GetWidgetPrefs() : nullptr;
  if (m_preferences == nullptr) return kStateNothingDone;
  m_listDef = m_preferences->GetList();
  m_preferences->LoadPrefValues();
  m_startWithAdd = startWithAdd;
  m_owner = owner;
  CeDialog::DoModal(IDD_SCREEN_LIST, parent);
  return m_state;
}

// An index outside the columns gives 0, the left edge, which also covers a definition without
// columns.
int CWidgetItemsDlg::GetColumnOffset(int column) const {
  if (column < 0 || column >= static_cast<int>(m_columnOffsets.size())) return 0;
  return m_columnOffsets[static_cast<size_t>(column)];
}

BOOL CWidgetItemsDlg::OnInitDialog() {
  Scoper scope("CWidgetItemsDlg::OnInitDialog()");
  std::string id;
  LogUsage("preferences", "", "", "", WideToNarrow(id, m_source->GetId()));
  InitFullScreenDialog(m_hWnd);
  SHDoneButton(m_hWnd, SHDB_SHOW);
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, m_menuId, false);
  SetOkCommand(ID_PREFS_DONE);
  m_fontCache = CFontCache::GetInstance();
  m_title = m_source->GetName();
  RECT client{};
  GetClientRect(&client);
  m_headerStrip = AttachHeaderStrip(m_hWnd, IDC_HEADER_PLACEHOLDER, m_title, client.right);
  // Posted rather than called, so the editor opens after Layout below has created the list that
  // AddItem refills.
  if (m_startWithAdd) PostMessage(WM_COMMAND, MAKEWPARAM(ID_ADD_ITEM, 0), 0);
  Layout();
  return TRUE;
}

// Serves both the first layout and each later resize. The list is created once and then only
// moved, but the columns are worked out again for the new width.
void CWidgetItemsDlg::Layout() {
  RECT client{};
  GetClientRect(&client);
  if (m_list == nullptr) {
    HDC hdc = GetDC();
    HGDIOBJ oldFont = SelectObject(hdc, m_fontCache->GetFont(hdc, kTitlePoints, FALSE));
    m_titleRowHeight = GetTextHeight(hdc) + kTitleGap;
    SelectObject(hdc, oldFont);
    ReleaseDC(hdc);
  }
  const int columns = m_listDef != nullptr ? m_listDef->GetColumnCount() : 0;
  // The division drops the remainder: three columns in 320 pixels are 106 wide and start at 0, 106
  // and 212, leaving 2 pixels over at the right. Without columns the width is the whole client
  // area.
  m_columnWidth = columns > 0 ? client.right / columns : client.right;
  m_columnOffsets.clear();
  for (int c = 0; c < columns; ++c) m_columnOffsets.push_back(c * m_columnWidth);

  const int top = m_titleRowHeight + kHeaderHeight;
  const RECT listRect = ScreenListRect(m_hWnd, top, client.bottom - 1);
  if (m_list == nullptr) {
    // m_list is set before Create, so messages the control sends its parent while it is being
    // created can already reach it through ProcessMessage.
    m_list = new CWidgetItemsListCtrl(m_preferences, m_listDef, this);
    m_list->Create(m_hWnd, GetAppInstance(), listRect);
  }
  m_list->Move(listRect);
  FillList();
}

void CWidgetItemsDlg::OnSize(WPARAM type, int width, int height, bool* handled) {
  // A resize can arrive while OnInitDialog is still running, before the font cache is there for
  // Layout to use; OnInitDialog calls Layout itself once it is.
  if (m_list != nullptr) Layout();
}

// Hands the list the new number of entries and goes back to the first one, so the selection is
// lost after an add, a delete or a resize. An empty list gets no selection but still takes the
// focus, so that its keys work.
void CWidgetItemsDlg::FillList() {
  if (m_list == nullptr) return;
  const int count = m_preferences->GetValueCount();
  m_list->SetItemCount(static_cast<SHORT>(count));
  if (count > 0) {
    m_list->SelectItem(0);
    m_list->EnsureVisible(0);
  }
  m_list->SetFocus();
}

// The bar is replaced by a posted message, after the command that asked for it has finished. The
// handler reads m_menuId then, so of two quick changes the last one counts.
void CWidgetItemsDlg::SetMenuId(UINT menuId) {
  m_menuId = menuId;
  PostMessage(kRecreateMenuBarMessage, 0, 0);
}

bool CWidgetItemsDlg::HasEditor() const {
  return m_preferences != nullptr && m_preferences->GetForm() != nullptr;
}

bool CWidgetItemsDlg::EditEntry(CeString& entry) {
  // A definition with a list but no form lists its entries; nothing edits
  // them.
  if (!HasEditor()) return false;
  CWidgetItemDlg editor;
  return editor.DoModal(m_preferences, entry, m_title, m_hWnd) == CWidgetItemDlg::kResultAccepted;
}

void CWidgetItemsDlg::AddItem() {
  CeString entry;
  // Accepting a form without values leaves the new entry empty, and an empty entry is not added.
  // The list is refilled even then, which brings the focus back to it.
  if (EditEntry(entry) && !entry.IsEmpty()) {
    m_preferences->AddValue(entry);
    m_preferences->StorePrefValues();
    m_state = kStateChanged;
  }
  FillList();
}

void CWidgetItemsDlg::EditItem() {
  const int selection = m_list != nullptr ? m_list->GetSelection() : -1;
  // The selection is -1 when there is no list, and the upper check keeps a stale row from reaching
  // past the values.
  if (selection < 0 || selection >= m_preferences->GetValueCount()) return;
  CeString entry = m_preferences->GetValue(selection);
  if (!EditEntry(entry)) return;
  // There is no test for an empty form here, because the editor then hands back the entry it was
  // given. Accepting counts as a change even if the text is the same.
  m_preferences->SetValue(selection, entry);
  m_preferences->StorePrefValues();
  m_state = kStateChanged;
  m_list->RedrawItems(selection);
}

void CWidgetItemsDlg::DeleteItem() {
  const int selection = m_list != nullptr ? m_list->GetSelection() : -1;
  if (selection < 0 || selection >= m_preferences->GetValueCount()) return;
  m_preferences->RemoveValue(selection);
  m_preferences->StorePrefValues();
  FillList();
  m_state = kStateChanged;
}

void CWidgetItemsDlg::EndWith(SHORT state) {
  m_state = state;
  EndDialog(state);
}

// Decides whether the screen may close. During a move it only drops the entry and stays open, so a
// second Done is needed to leave. A required list that is empty brings up a question, and any
// answer but Unsubscribe returns to the list.
void CWidgetItemsDlg::Done() {
  std::string id;
  LogUsage("preferences", "save", "", "", WideToNarrow(id, m_source->GetId()));
  if (m_moveMode) {
    PostMessage(WM_COMMAND, MAKEWPARAM(ID_DROP_ITEM, 0), 0);
    return;
  }
  if (m_preferences->GetValueCount() == 0 && m_preferences->IsRequired()) {
    CMessageBoxDlg box(CMessageBoxDlg::kTypeBackUnsubscribe);
    box.SetOkCommand(0);
    if (box.DoModal(LoadText(IDS_ITEM_REQUIRED), m_hWnd) == CMessageBoxDlg::kAnswerUnsubscribe) {
      // This replaces a kStateChanged from earlier edits, so the caller sees only the wish to
      // unsubscribe.
      EndWith(kStateUnsubscribe);
    }
    return;
  }
  EndWith(m_state);
}

// Empty on purpose: closing here would go around the checks in Done.
void CWidgetItemsDlg::OnOK() {}

void CWidgetItemsDlg::OnCancel() {
  // Leaving goes through Done, which keeps a required entry list from
  // closing empty.
  PostMessage(WM_COMMAND, MAKEWPARAM(ID_PREFS_DONE, 0), 0);
}

LRESULT CWidgetItemsDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  *handled = true;
  const int selection = m_list != nullptr ? m_list->GetSelection() : -1;
  switch (LOWORD(wParam)) {
    case ID_ADD_ITEM:
      AddItem();
      break;
    case ID_EDIT_ITEM:
      EditItem();
      break;
    case ID_DELETE_ITEM:
      DeleteItem();
      break;
    case ID_MOVE_ITEM:
      SetMenuId(IDM_WIDGET_ITEMS_MOVE);
      // The list asks IsMoveMode when it draws, so the flag changes before the row is redrawn,
      // here and in the two cases that end the move.
      m_moveMode = true;
      if (m_list != nullptr) m_list->RedrawItems(selection);
      break;
    case ID_DROP_ITEM:
      SetMenuId(IDM_WIDGET_ITEMS);
      m_moveMode = false;
      // The swaps made by the arrow keys were in memory only; this is where the new order is
      // stored.
      m_preferences->StorePrefValues();
      m_state = kStateChanged;
      if (m_list != nullptr) m_list->RedrawItems(selection);
      break;
    case ID_CANCEL_MOVE:
      // The order stored before the move began comes back.
      SetMenuId(IDM_WIDGET_ITEMS);
      m_moveMode = false;
      m_preferences->LoadPrefValues();
      m_state = kStateChanged;
      if (m_list != nullptr) m_list->RedrawItems(-1);
      break;
    case ID_ITEMS_UNSUBSCRIBE:
      EndWith(kStateUnsubscribe);
      break;
    case ID_SYNC_SCHEDULE: {
      CSyncScheduleDlg schedule;
      schedule.DoModal(m_hWnd);
      break;
    }
    case ID_PREFS_DONE:
      Done();
      break;
    default:
      *handled = false;
      break;
  }
  return 0;
}

// Commands are posted, not run, because the list is still inside its key notification. In a move,
// Right and the select key drop the entry; outside one, Right is left to the list and the select
// key is swallowed.
bool CWidgetItemsDlg::OnListKey(UINT vk) {
  const int selection = m_list != nullptr ? m_list->GetSelection() : -1;
  switch (vk) {
    case VK_LEFT:
      if (!m_moveMode) PostMessage(WM_COMMAND, MAKEWPARAM(ID_MOVE_ITEM, 0), 0);
      return false;
    case VK_RIGHT:
    case kSelectKey:
      if (m_moveMode) {
        PostMessage(WM_COMMAND, MAKEWPARAM(ID_DROP_ITEM, 0), 0);
        return false;
      }
      return vk == VK_RIGHT;
    case VK_UP:
    case VK_DOWN: {
      if (m_moveMode && selection >= 0) {
        // With row 2 selected, Up swaps entries 2 and 1, and the list then moves its selection to
        // 1, where the entry now is. At either end the neighbour is out of range and nothing is
        // swapped.
        const int neighbour = vk == VK_UP ? selection - 1 : selection + 1;
        if (neighbour >= 0 && neighbour < m_preferences->GetValueCount()) {
          m_preferences->SwapValues(selection, neighbour);
          m_list->RedrawItems(selection);
          m_list->RedrawItems(neighbour);
        }
      }
      // The list moves the selection, which follows a moved entry.
      return true;
    }
    case VK_RETURN:
      PostMessage(WM_COMMAND, MAKEWPARAM(ID_EDIT_ITEM, 0), 0);
      return false;
    case VK_ESCAPE:
      // Back (a Smartphone's key; Escape elsewhere) undoes a move in
      // progress, and otherwise leaves the screen as Done does.
      if (m_moveMode) {
        PostMessage(WM_COMMAND, MAKEWPARAM(ID_CANCEL_MOVE, 0), 0);
      } else {
        OnCancel();
      }
      return false;
    default:
      return false;
  }
}

// Greys what cannot be done each time a menu opens. Adding needs a form, deleting and moving need
// an entry, and editing needs both: three entries and no form leave only Delete and Move enabled.
void CWidgetItemsDlg::OnInitMenuPopup(HMENU menu) {
  const UINT state = MF_BYCOMMAND | (m_preferences->GetValueCount() > 0 ? MF_ENABLED : MF_GRAYED);
  const UINT editorState = MF_BYCOMMAND | (HasEditor() ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(menu, ID_ADD_ITEM, editorState);
  EnableMenuItem(menu, ID_EDIT_ITEM, HasEditor() ? state : editorState);
  EnableMenuItem(menu, ID_DELETE_ITEM, state);
  EnableMenuItem(menu, ID_MOVE_ITEM, state);
}

void CWidgetItemsDlg::OnPaint(bool* handled) {
  *handled = true;
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  RECT client{};
  GetClientRect(&client);
  FillRectColor(hdc, RECT{0, 0, client.right, client.bottom}, RGB(0, 0, 0));
  HGDIOBJ oldFont = SelectObject(hdc, m_fontCache->GetFont(hdc, kColumnTitlePoints, FALSE));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, kColumnTitleColour);
  const int columns = m_listDef != nullptr ? m_listDef->GetColumnCount() : 0;
  for (int c = 0; c < columns; ++c) {
    CPrefColumn* column = m_listDef->GetColumn(c);
    CeString title = column != nullptr ? column->GetId() : CeString();
    title.MakeUpper();
    // Titles start 22 pixels into their column: with columns 80 wide, the second title begins at
    // 102.
    RECT rect{GetColumnOffset(c) + kCellLeft, kColumnTitleTop,
              GetColumnOffset(c) + kCellLeft + m_columnWidth, kColumnTitleTop + m_titleRowHeight};
    DrawTextW(hdc, title, -1, &rect, DT_SINGLELINE);
  }
  SelectObject(hdc, oldFont);
  EndPaint(&ps);
}

LRESULT CWidgetItemsDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  // These messages are taken before the base class sees them, as the key notification below is,
  // since its return value steers the list.
  if (msg == kRecreateMenuBarMessage) {
    m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, m_menuId, false);
    *handled = true;
    return 0;
  }
  if (msg == WM_INITMENUPOPUP) {
    OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
    *handled = true;
    return 0;
  }
  if (msg == WM_NOTIFY && m_list != nullptr) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->idFrom == QLVListCtrl::kChildId && header->code == kListKeyDown) {
      *handled = true;
      // Non-zero: the list leaves the key alone.
      return OnListKey(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey) ? 0 : 1;
    }
  }
  LRESULT result = CeDialog::ProcessMessage(msg, wParam, lParam, handled);
  // What the base class has handled goes no further. Otherwise the list gets the measuring,
  // drawing and notification messages, which Windows sends to a control's parent.
  if (*handled || m_list == nullptr) return result;
  switch (msg) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != 0) {
        m_list->SetFocus();
        *handled = true;
      }
      break;
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
    case WM_NOTIFY:
      result = m_list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
      *handled = true;
      break;
    case WM_DESTROY:
      // The list is told of the end of the window, but the message stays unhandled and keeps the
      // base class's result.
      m_list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
      break;
    default:
      break;
  }
  return result;
}
