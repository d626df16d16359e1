/*
 * Hosts the list of rows and turns keys, soft keys and window messages into calls on it. The list
 * holds the drag mode and the row order, and calls back UpdateDragButton when the mode changes so
 * that the soft keys follow. OK, Enter and the drag key toggle the mode, while cancelling goes
 * through the Done command, which saves and closes. m_list is null until the first Layout, which
 * is why the handlers test it.
 */
#include "Mirevo/screens/COrganizeDlg.h"

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/COrganizeListCtrl.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "core/Scoper.h"
#include "model/CAppSettings.h"
#include "ui/CeModule.h"
#include "ui/MenuUtils.h"
#include "ui/NavBar.h"

namespace {

constexpr UINT IDS_ORGANIZE = 331;
constexpr UINT IDS_DRAG = 332;
constexpr UINT IDS_DROP = 333;
constexpr int kListBottomMargin = 21;
// The list view's notification of a key.
constexpr UINT kListKeyDown = static_cast<UINT>(-155);

}  // namespace

COrganizeDlg::COrganizeDlg() : CeDialog(IDD_SCREEN_LIST) {}

// Layout makes both and this class owns them; if the page was never shown they are null, which
// delete accepts.
COrganizeDlg::~COrganizeDlg() {
  delete m_list;
  delete m_headerStrip;
}

SHORT COrganizeDlg::DoModal(HWND parent) {
  return static_cast<SHORT>(CeDialog::DoModal(IDD_SCREEN_LIST, parent));
}

bool COrganizeDlg::IsOrderChanged() const { return m_list != nullptr && m_list->IsOrderChanged(); }

BOOL COrganizeDlg::OnInitDialog() {
  Scoper scope("COrganizeDlg::OnInitDialog()");
  LogUsage("personalize");
  // Needed before Layout, whose first run hands it to the header strip.
  m_title = LoadText(IDS_ORGANIZE);
  ModifyStyle(0, kScreenStyleBit, 1);
  InitFullScreenDialog(m_hWnd);
  CreateMenuBar();
  Layout();
  return TRUE;
}

void COrganizeDlg::CreateMenuBar() {
  m_menuBar = ReplaceSoftKeyBar(m_hWnd, m_menuBar, IDM_ORGANIZE, false);
  // OK and Enter act as Drag.
  if (m_menuBar != nullptr) SetOkCommand(ID_ORGANIZE_DRAG);
}

void COrganizeDlg::Layout() {
  RECT client{};
  GetClientRect(&client);
  if (m_headerStrip == nullptr) {
    m_headerStrip = AttachHeaderStrip(m_hWnd, IDC_HEADER_PLACEHOLDER, m_title, client.right);
  } else {
    ::MoveWindow(GetDlgItem(IDC_HEADER_PLACEHOLDER), client.left, client.top, client.right,
                 kHeaderHeight, TRUE);
  }
  const RECT listRect =
      ScreenListRect(m_hWnd, client.top + kHeaderHeight, client.bottom - kListBottomMargin);
  if (m_list == nullptr) {
    // m_list is set before Create runs, so that messages the control sends its parent while it is
    // being made already reach it through ProcessMessage.
    m_list = new COrganizeListCtrl;
    m_list->Create(m_hWnd, GetAppInstance(), listRect);
  }
  m_list->Move(listRect);
  // Load puts the selection back on row 0, so a later resize must not run it again.
  if (m_firstLayout) {
    m_list->Load(this);
    m_firstLayout = false;
  }
}

void COrganizeDlg::OnSize(WPARAM type, int width, int height, bool* handled) {
  // Before the set-up has made the list, the first layout is still to come.
  if (m_list != nullptr) Layout();
}

void COrganizeDlg::UpdateDragButton() {
  if (m_menuBar == nullptr || m_list == nullptr) return;
  TBBUTTONINFOW first{};
  first.cbSize = sizeof(first);
  // With TBIF_BYINDEX the 0 in the message means the first button, not command 0; the two messages
  // further down go by command.
  first.dwMask = TBIF_LPARAM | TBIF_BYINDEX;
  SendMessageTo(m_menuBar, TB_GETBUTTONINFO, 0, reinterpret_cast<LPARAM>(&first));
  if (first.lParam == 0) return;
  const bool dragging = m_list->IsDragMode();
  // During a drag the Done key is hidden, and the drag key reads Drop until the mode is switched
  // back.
  SendMessageTo(m_menuBar, TB_HIDEBUTTON, ID_ORGANIZE_DONE, MAKELPARAM(dragging ? TRUE : FALSE, 0));
  m_dragText = LoadText(dragging ? IDS_DROP : IDS_DRAG);
  TBBUTTONINFOW drag{};
  drag.cbSize = sizeof(drag);
  drag.dwMask = TBIF_TEXT;
  drag.pszText = const_cast<WCHAR*>(static_cast<const WCHAR*>(m_dragText));
  drag.cchText = m_dragText.GetLength();
  SendMessageTo(m_menuBar, TB_SETBUTTONINFO, ID_ORGANIZE_DRAG, reinterpret_cast<LPARAM>(&drag));
  ::InvalidateRect(m_menuBar, nullptr, TRUE);
  ::UpdateWindow(m_menuBar);
}

void COrganizeDlg::OnOK() {
  if (m_list != nullptr) m_list->ToggleDrag();
}

void COrganizeDlg::OnCancel() {
  // Leaving always saves.
  PostMessage(WM_COMMAND, MAKEWPARAM(ID_ORGANIZE_DONE, 0), 0);
}

LRESULT COrganizeDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  if (HIWORD(wParam) != 0) return 0;
  switch (LOWORD(wParam)) {
    case ID_ORGANIZE_DRAG:
      *handled = true;
      if (m_list != nullptr) m_list->ToggleDrag();
      break;
    case ID_ORGANIZE_DONE:
      *handled = true;
      if (m_list != nullptr) m_list->SaveOrder();
      // Set even when no row was moved; since OnCancel posts this command, leaving that way sets
      // it too.
      CAppSettings::SetWizardOrganizeDone(true);
      // The qualified call closes the page, where this class's own OnOK would only toggle the drag
      // mode.
      CeDialog::OnOK();
      break;
    default:
      break;
  }
  return 0;
}

void COrganizeDlg::OnKeyDown(WPARAM vk, UINT repeat, UINT flags, bool* handled) {
  switch (vk) {
    case VK_RETURN:
      *handled = true;
      OnOK();
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
      *handled = true;
      if (m_list != nullptr) m_list->OnKeyDown(static_cast<UINT>(vk));
      break;
    default:
      break;
  }
}

LRESULT COrganizeDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  LRESULT result = CeDialog::ProcessMessage(msg, wParam, lParam, handled);
  if (m_list != nullptr) {
    if (!*handled && (msg == WM_MEASUREITEM || msg == WM_DRAWITEM)) {
      result = m_list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
      *handled = true;
    } else if (msg == WM_DESTROY) {
      // Passed on even if the base class has handled it, and the base class's result stands.
      m_list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
    }
  }
  switch (msg) {
    case WM_ACTIVATE:
      // A low word of 0 means the window is being deactivated; otherwise the list takes the focus,
      // so that key presses go to it.
      if (LOWORD(wParam) != 0 && m_list != nullptr) {
        m_list->SetFocus();
        *handled = true;
      }
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header->idFrom != QLVListCtrl::kChildId || m_list == nullptr) break;
      m_list->HandleParentMessage(m_hWnd, msg, wParam, lParam);
      if (header->code == kListKeyDown) {
        // The flag is not read afterwards: any key pressed in the list is answered with 1, arrow
        // or not.
        bool keyHandled = false;
        OnKeyDown(reinterpret_cast<const NMLVKEYDOWN*>(lParam)->wVKey, 0, 0, &keyHandled);
        // The list leaves the key alone: the row moves here, once.
        result = 1;
      }
      *handled = true;
      break;
    }
    default:
      break;
  }
  return result;
}
