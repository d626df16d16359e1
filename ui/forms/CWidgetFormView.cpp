/*
 * Turns a FormDef into rows of controls in a given window and then runs them by taking over that
 * window's messages. LoadFormFrom builds the rows first and swaps the procedure afterwards; from
 * then on ParentProc leads the window's messages to OnParentMessage, while ControlProc leads a
 * control's messages to the control and, for keys, back to the view. Arrow keys, the scroll bar
 * and focus changes meet in ScrollBy, which keeps m_scrollPos within the content. The action's
 * command goes through ValidateAll and CollectValues and ends as a posted message, so the host
 * answers it after the handler has returned.
 */
#include "ui/forms/CWidgetFormView.h"

#include <algorithm>
#include <string>

#include "ce/aygshell.h"
#include "core/DeviceInfo.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "ui/DrawingHelpers.h"
#include "ui/forms/CFormAction.h"
#include "ui/forms/CFormActionButton.h"
#include "ui/forms/CFormCtrl.h"
#include "ui/forms/CFormDateCtrl.h"
#include "ui/forms/CFormDropListCtrl.h"
#include "ui/forms/CFormEditCtrl.h"
#include "ui/forms/CFormLabelCtrl.h"
#include "ui/forms/FormDef.h"

namespace {

constexpr const WCHAR* kValuesFileSuffix = u"F.data";

CFormCtrl* MakeControl(const CeString& name) {
  if (name == u"edit") return new CFormEditCtrl;
  if (name == u"droplist") return new CFormDropListCtrl;
  if (name == u"label") return new CFormLabelCtrl;
  if (name == u"date") return new CFormDateCtrl;
  return nullptr;
}

// A form id names a file: only plain letters and digits do.
bool IsPlainId(const CeString& id) {
  // An empty id, a separator, a dot or an accented letter is refused, so the id stays a single
  // part of a file name: "poll7" passes, "a/b" does not.
  if (id.IsEmpty()) return false;
  for (int i = 0; i < id.GetLength(); ++i) {
    const WCHAR c = static_cast<const WCHAR*>(id)[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && !(c >= u'0' && c <= u'9')) return false;
  }
  return true;
}

bool CanBeRead(const WCHAR* path) {
  // Opening the file tests more than its presence: one that is held open for writing fails here
  // and counts as not stored.
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace

CWidgetFormView::CWidgetFormView(const CeString& valuesFolder) : m_valuesFolder(valuesFolder) {}

CWidgetFormView::~CWidgetFormView() {
  for (int i = 0; i < m_controls.GetSize(); ++i) delete m_controls[i];
  m_controls.RemoveAll();
  delete m_actionButton;
  // A window that outlives the view gets its own procedure back.
  if (m_parent != nullptr && IsWindow(m_parent) &&
      GetWindowLongW(m_parent, GWL_WNDPROC) ==
          reinterpret_cast<LONG_PTR>(&CWidgetFormView::ParentProc)) {
    SetWindowLongW(m_parent, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_savedParentProc));
    SetWindowLongW(m_parent, GWL_USERDATA, 0);
  }
}

bool CWidgetFormView::LoadFormFrom(HWND parent, HINSTANCE instance, UINT commandId,
                                   const FormDef* form, SHORT topOffset) {
  Scoper scope("CWidgetFormView::LoadFormFrom()");
  m_parent = parent;
  m_instance = instance;
  m_commandId = commandId;
  m_topOffset = topOffset;
  SetFormInstance(instance);
  // Built before the swap, so what the controls send to the window during creation still goes to
  // its own procedure. A null form builds nothing, yet the window is taken over all the same.
  Build(form);
  m_savedParentProc = reinterpret_cast<WNDPROC>(GetWindowLongW(parent, GWL_WNDPROC));
  // The view must be in the user data before ParentProc is installed, since ParentProc drops a
  // message when it finds none there.
  SetWindowLongW(parent, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongW(parent, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CWidgetFormView::ParentProc));
  return true;
}

CeString CWidgetFormView::GetValuesFilePath() const {
  if (!IsPlainId(m_formId)) return CeString();
  std::u16string path(static_cast<const WCHAR*>(m_valuesFolder));
  std::u16string name(static_cast<const WCHAR*>(m_formId));
  name += kValuesFileSuffix;
  JoinPath(path, name.c_str());
  return CeString(path.c_str());
}

void CWidgetFormView::Build(const FormDef* form) {
  if (form == nullptr) return;  // nothing to show: no controls, no values
  m_formId = form->GetId();
  m_formTitle = form->GetTitle();
  const CeString valuesFile = GetValuesFilePath();
  // Found out before the loop because the action item, which needs it, may stand anywhere in the
  // form.
  const bool storedValuesExist = !valuesFile.IsEmpty() && CanBeRead(valuesFile);

  int contentHeight = 0;
  const int count = form->GetItemCount();
  for (int i = 0; i < count; ++i) {
    const CeStringPair* item = form->GetItem(i);
    if (item->first == u"action") {
      // A later action item replaces an earlier one.
      delete m_actionButton;
      m_actionButton = new CFormActionButton;
      m_actionButton->Init(m_parent, item->second, m_commandId, storedValuesExist);
      continue;
    }
    CFormCtrl* control = MakeControl(item->first);
    if (control == nullptr) continue;
    const SHORT height = control->Init(m_parent, &CWidgetFormView::ControlProc, this, item->second);
    // The destructor frees just the controls in the array, so one it refuses is deleted here and
    // adds no height.
    if (!m_controls.Add(control)) {
      delete control;
      continue;
    }
    // Rows of 20, 30 and 20 give 25 + 35 + 20 = 80. The gap follows the item's place in the form,
    // so a control with just an action item after it still adds one.
    contentHeight += height + (i < count - 1 ? kRowGap : 0);
  }

  m_totalHeight = static_cast<SHORT>(contentHeight + m_topOffset + kBottomMargin);
  GetClientRect(m_parent, &m_client);
  if (m_totalHeight > ClientHeight()) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = m_totalHeight;
    info.nPage = static_cast<UINT>(ClientHeight());
    info.nPos = 0;
    SetScrollInfo(m_parent, SB_VERT, &info, TRUE);
    m_scrollPos = 0;
  }

  const SHORT width = static_cast<SHORT>(m_client.right - m_client.left - 30);
  SHORT y = m_topOffset;
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    CFormCtrl* control = m_controls[i];
    // A client 240 wide gives width 210 and 120 as the second argument. With a top offset of 10,
    // rows 20 and 30 high start at y 10 and 35, and a third at 70.
    control->Place(5, static_cast<SHORT>(width / 2 + 15), y, width);
    y = static_cast<SHORT>(y + control->GetHeight() + kRowGap);
  }
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    if (m_controls[i]->CanFocus()) {
      m_controls[i]->SetFocus();
      break;
    }
  }

  if (IsSmartphone()) {
    if (HWND bar = SHFindMenuBar(m_parent)) {
      // Makes the menu bar hand the Back key to the window as WM_HOTKEY, which OnHotKey answers;
      // the bar must exist by now for this to take effect.
      SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_ESCAPE,
                   MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    }
  }
  SetWindowTextW(m_parent, m_formTitle);
}

CeString CWidgetFormView::GetValues() {
  CeString values;
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    if (m_controls[i]->HasValue()) values += m_controls[i]->GetValueTag();
  }
  return values;
}

void CWidgetFormView::SetValues(const CeString& values) {
  for (int i = 0; i < m_controls.GetSize(); ++i) m_controls[i]->SetValue(values);
  // An entry being edited: its action updates it.
  if (!values.IsEmpty() && m_actionButton != nullptr) m_actionButton->ShowUpdateLabel();
}

bool CWidgetFormView::HasValues() {
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    CeString value;
    // Goes by the text itself, not by HasValue; a label empties value and so does not count.
    m_controls[i]->GetValue(value);
    if (!value.IsEmpty()) return true;
  }
  return false;
}

CFormCtrl* CWidgetFormView::FindById(const WCHAR* id) {
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    if (m_controls[i]->GetId() == id) return m_controls[i];
  }
  return nullptr;
}

void CWidgetFormView::Broadcast(SHORT code, CFormCtrl* sender) {
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    if (m_controls[i] != sender) m_controls[i]->OnEvent(code, sender);
  }
}

void CWidgetFormView::ScrollBy(SHORT dy) {
  // Content 500 high in a client of 200 at position 280: a step of 25 gives 305, and 305 + 200
  // exceeds 500, so it stops at 300.
  int position = m_scrollPos + dy;
  if (dy < 0 && position < 0) position = 0;
  if (dy >= 0 && position + ClientHeight() > m_totalHeight) {
    position = m_totalHeight - ClientHeight();
  }
  // A form shorter than the window never scrolls above its top.
  m_scrollPos = static_cast<SHORT>(std::max(position, 0));
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    // MoveBy gets the whole scroll offset, not the step, so ScrollBy(0) can apply a position set
    // beforehand.
    m_controls[i]->MoveBy(static_cast<SHORT>(-m_scrollPos));
  }
  SetScrollPos(m_parent, SB_VERT, m_scrollPos, TRUE);
}

void CWidgetFormView::EnsureVisible(CFormCtrl* control, int index) {
  const SHORT top = control->GetTop();
  const SHORT height = control->GetHeight();
  // A row out of view is moved in by its own height and gap, which suffices when the focus comes
  // from a visible neighbour: in a client of 200, a row at 190 with height 20 ends at 210 and
  // scrolls by 25. The first row goes to the very top and the last to the very bottom, so the
  // margins show as well; ScrollBy cuts the last row's step to what is left.
  if (top < m_scrollPos) {
    ScrollBy(index == 0 ? static_cast<SHORT>(-m_scrollPos)
                        : static_cast<SHORT>(-(height + kRowGap)));
  } else if (top + height > m_scrollPos + ClientHeight()) {
    ScrollBy(index == m_controls.GetSize() - 1 ? static_cast<SHORT>(m_totalHeight - ClientHeight())
                                               : static_cast<SHORT>(height + kRowGap));
  }
}

int CWidgetFormView::IndexOf(CFormCtrl* control) const {
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    if (m_controls[i] == control) return i;
  }
  return -1;
}

int CWidgetFormView::FocusedIndex() const {
  HWND focus = GetFocus();
  if (focus == nullptr) return -1;
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    if (m_controls[i]->GetWindow() == focus) return i;
  }
  return -1;
}

void CWidgetFormView::FocusAt(int index) {
  // A field the arrows move into has its text selected, as the dialog
  // manager does for Tab, so that typing replaces it; a field that keeps the
  // focus keeps its caret.
  HWND window = m_controls[index]->GetWindow();
  if (window != nullptr && window != GetFocus() &&
      (SendMessageW(window, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0) {
    SendMessageW(window, EM_SETSEL, 0, -1);
  }
  m_controls[index]->SetFocus();
  EnsureVisible(m_controls[index], index);
}

void CWidgetFormView::FocusNext() {
  const int current = FocusedIndex();
  if (current < 0) return;
  // On the last row the index stays the same, but FocusAt still runs and scrolls towards the row
  // if it had been scrolled away.
  FocusAt(std::min(current + 1, m_controls.GetSize() - 1));
}

void CWidgetFormView::FocusPrevious() {
  const int current = FocusedIndex();
  if (current < 0) return;
  FocusAt(std::max(current - 1, 0));
}

bool CWidgetFormView::ValidateAll(CeString& message) {
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    CFormCtrl* control = m_controls[i];
    if (control->IsCommandControl() || !control->IsSent()) continue;
    if (!control->Validate(message)) return false;
  }
  return true;
}

void CWidgetFormView::CollectValues(CFormAction* action) {
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    CFormCtrl* control = m_controls[i];
    // The same filter as in ValidateAll, so a value that goes out has been validated first. The
    // text itself is not tested, and an empty one is added too.
    if (control->IsCommandControl() || !control->IsSent() || !control->HasValue()) continue;
    CeString value;
    control->GetValue(value);
    action->AddParam(control->GetId(), value);
  }
}

bool CWidgetFormView::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Tested before lParam, since a menu command carries zero there. The action's id must differ
  // from the kCmdForm ids, which come back through here once posted and would start the action
  // again.
  if (m_actionButton != nullptr && LOWORD(wParam) == m_actionButton->GetCommandId()) {
    CFormAction* action = m_actionButton->ParseAction();
    m_lastMessage.Empty();
    if (!ValidateAll(m_lastMessage)) {
      delete action;
      // The text is posted by pointer, so it lives in a member and not in a local; it holds until
      // the next action command empties it.
      PostMessageW(m_parent, WM_COMMAND, MAKEWPARAM(kCmdFormInvalid, 0),
                   reinterpret_cast<LPARAM>(static_cast<const WCHAR*>(m_lastMessage)));
    } else {
      CollectValues(action);
      // A successful post hands the action to the receiver; a failed one leaves it here to delete.
      if (!PostMessageW(m_parent, WM_COMMAND, MAKEWPARAM(kCmdFormAction, 0),
                        reinterpret_cast<LPARAM>(action))) {
        delete action;
      }
    }
    return true;
  }
  if (lParam == 0) return false;
  HWND from = reinterpret_cast<HWND>(lParam);
  for (int i = 0; i < m_controls.GetSize(); ++i) {
    CFormCtrl* control = m_controls[i];
    if (control->GetWindow() != from && control->GetCaptionWindow() != from) continue;
    if (control->IsCommandControl()) {
      control->DoCommand();
      return true;
    }
    control->OnCommand(wParam, lParam);
    // The control has seen the notification, and false lets the window's own procedure see it as
    // well.
    return false;
  }
  return false;
}

void CWidgetFormView::OnVScroll(WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case SB_LINEUP:
      ScrollBy(-kLineStep);
      break;
    case SB_LINEDOWN:
      ScrollBy(kLineStep);
      break;
    case SB_PAGEUP:
      ScrollBy(static_cast<SHORT>(-ClientHeight()));
      break;
    case SB_PAGEDOWN:
      ScrollBy(ClientHeight());
      break;
    case SB_THUMBTRACK: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(m_parent, SB_VERT, &info);
      // The bar lets the thumb go to nMax - nPage + 1, which is 301 for 500 and 200; ScrollBy(0)
      // brings that back to 300 and moves the rows.
      m_scrollPos = static_cast<SHORT>(info.nTrackPos);
      ScrollBy(0);
      break;
    }
    default:
      break;
  }
}

void CWidgetFormView::OnHotKey(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!IsSmartphone() || HIWORD(lParam) != VK_ESCAPE) return;
  const int focused = FocusedIndex();
  if (focused >= 0 && m_controls[focused]->WantsBackKey()) {
    ForwardBackKey(msg, wParam, lParam);
  } else {
    PostMessageW(m_parent, WM_COMMAND, MAKEWPARAM(kCmdBackOutsideEdit, 0), 0);
  }
}

LRESULT CWidgetFormView::OnParentMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_VSCROLL:
      OnVScroll(wParam);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC hdc = BeginPaint(hwnd, &ps);
      RECT client{};
      GetClientRect(hwnd, &client);
      FillRectColor(hdc, RECT{0, 0, client.right, client.bottom}, RGB(0, 0, 0));
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_COMMAND:
      if (OnCommand(wParam, lParam)) return 0;
      return CallWindowProcW(m_savedParentProc, hwnd, msg, wParam, lParam);
    case WM_HOTKEY:
      OnHotKey(msg, wParam, lParam);
      return 0;
    default:
      return CallWindowProcW(m_savedParentProc, hwnd, msg, wParam, lParam);
  }
}

LRESULT CALLBACK CWidgetFormView::ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* view = reinterpret_cast<CWidgetFormView*>(GetWindowLongW(hwnd, GWL_USERDATA));
  if (view == nullptr) return 0;
  return view->OnParentMessage(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CWidgetFormView::ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* control = reinterpret_cast<CFormCtrl*>(GetWindowLongW(hwnd, GWL_USERDATA));
  if (control == nullptr || control->GetView() == nullptr) return 0;
  CWidgetFormView* view = control->GetView();
  bool passOn = false;
  const LRESULT result = control->HandleMessage(hwnd, msg, wParam, lParam, &passOn);
  // For a key, a result other than zero means that the control has dealt with it and nothing more
  // is to happen.
  if (msg != WM_KEYDOWN || result != 0) return result;
  const bool smartphone = IsSmartphone();
  if (!smartphone) view->EnsureVisible(control, view->IndexOf(control));
  if (wParam == VK_UP || wParam == VK_DOWN) {
    // On a smartphone the arrows end here: the focus does not move and the control's saved
    // procedure does not see them.
    if (!smartphone) {
      if (wParam == VK_UP) {
        view->FocusPrevious();
      } else {
        view->FocusNext();
      }
    }
  } else if (!passOn) {
    // Other keys go on to the control's saved procedure, unless the control set passOn, which ends
    // the key here with 0.
    return CallWindowProcW(control->GetSavedProc(), hwnd, msg, wParam, lParam);
  }
  return 0;
}
