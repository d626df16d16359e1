/*
 * Runs a full-screen modal text box and turns the soft key picked into a number. DoModal stores
 * the text and blocks; meanwhile OnInitDialog builds the key bar for the type and loads the
 * picture, and OnPaint draws both picture and text. A command is looked up in one table, which
 * gives the answer and the way to close. The answer travels back to DoModal in m_answer, not in
 * the dialog's own result.
 */
#include "ui/CMessageBoxDlg.h"

#include "core/Scoper.h"
#include "ui/CFontCache.h"
#include "ui/CImageLoader.h"
#include "ui/CeModule.h"
#include "ui/DrawingHelpers.h"
#include "ui/MenuUtils.h"
#include "ui/ToolkitResourceIds.h"

namespace {

// A box of each kind at a time in the process: a second request (say from a
// timer of the window behind) answers -1 at once.
bool g_boxOpen = false;

// The window style bit both message dialogs add after the shell's set-up.
constexpr DWORD kDialogStyleBit = 0x10000;

// throughCancel chooses only which base class ending closes the box; CMD_OPTIONS_BACK closes
// through OnCancel and still answers kAnswerBack.
struct CommandAnswer {
  UINT command;
  int answer;
  bool throughCancel;
};

// Commands may share an answer: CMD_VIEW_SYNC gives kAnswerCancel, so a caller cannot tell it from
// a cancel.
constexpr CommandAnswer kCommandAnswers[] = {
    {CMD_OK, CMessageBoxDlg::kAnswerOk, false},
    {CMD_SYNC, CMessageBoxDlg::kAnswerSync, false},
    {CMD_SYNC_LATER, CMessageBoxDlg::kAnswerSyncLater, false},
    {CMD_SYNC_NOW, CMessageBoxDlg::kAnswerSyncNow, false},
    {CMD_WAIT, CMessageBoxDlg::kAnswerWait, false},
    {CMD_CANCEL_DETAILS, CMessageBoxDlg::kAnswerCancel, false},
    {CMD_VIEW_SYNC, CMessageBoxDlg::kAnswerCancel, false},
    {CMD_SIGN_IN, CMessageBoxDlg::kAnswerSignIn, false},
    {CMD_NEW_ACCOUNT, CMessageBoxDlg::kAnswerNewAccount, false},
    {CMD_UNSUBSCRIBE, CMessageBoxDlg::kAnswerUnsubscribe, false},
    {CMD_BACK, CMessageBoxDlg::kAnswerBack, false},
    {CMD_REJECT, CMessageBoxDlg::kAnswerReject, false},
    {CMD_ACCEPT, CMessageBoxDlg::kAnswerAccept, false},
    {CMD_EDIT_ACCOUNT, CMessageBoxDlg::kAnswerEditAccount, false},
    {CMD_SIGN_OUT, CMessageBoxDlg::kAnswerSignOut, false},
    {CMD_OK_BUTTON, CMessageBoxDlg::kAnswerOk, false},
    {CMD_CANCEL_BUTTON, CMessageBoxDlg::kAnswerCancel, false},
    {CMD_QUIT, CMessageBoxDlg::kAnswerQuit, false},
    {CMD_YES_CONTINUE, CMessageBoxDlg::kAnswerOk, false},
    {CMD_NO_EXIT, CMessageBoxDlg::kAnswerCancel, true},
    {CMD_OPTIONS_BACK, CMessageBoxDlg::kAnswerBack, true},
};

}  // namespace

CMessageBoxDlg::CMessageBoxDlg(UINT type) : CeDialog(kTemplateId), m_type(type) {
  if (type == kTypeOk) SetOkCommand(CMD_OK);
}

CMessageBoxDlg::~CMessageBoxDlg() { CImageLoader::DeleteImage(m_picture); }

SHORT CMessageBoxDlg::DoModal(const WCHAR* text, HWND parent) {
  Scoper scope("CMessageBoxDlg::DoModal()");
  if (g_boxOpen) return kAnswerBusy;
  g_boxOpen = true;
  m_text = text;
  // Blocks until the box closes. If no handler stores an answer, m_answer keeps its earlier value,
  // 0 on a new object.
  CeDialog::DoModal(kTemplateId, parent);
  g_boxOpen = false;
  return static_cast<SHORT>(m_answer);
}

// Sets colours, margins and picture display together, so SetTextColour, SetBackgroundColour and
// SetShowImage last only when called after it.
void CMessageBoxDlg::SetFramed(bool framed) {
  m_background = framed ? kFramedBackground : RGB(0, 0, 0);
  m_textColour = RGB(255, 255, 255);
  m_marginX = framed ? 10 : 0;
  m_marginY = framed ? 10 : 0;
  m_showImage = !framed;
}

UINT CMessageBoxDlg::MenuBarOfType(UINT type) {
  switch (type) {
    case kTypeSyncCancel:
      return IDM_SYNC_CANCEL;
    case kTypeSyncNowLater:
      return IDM_SYNC_NOW_LATER;
    case kTypeWaitViewSync:
      return IDM_WAIT_VIEW_SYNC;
    case kTypeMyAccount:
      return IDM_MY_ACCOUNT;
    case kTypeBackUnsubscribe:
      return IDM_BACK_UNSUBSCRIBE;
    case kTypeAcceptReject:
      return IDM_ACCEPT_REJECT;
    case kTypeDoneOptions:
      return IDM_DONE_ACCOUNT;
    case kTypeOkCancel:
      return IDM_OK_CANCEL;
    case kTypeYesNo:
      return IDM_YES_NO;
    case kTypeContinueExit:
      return IDM_CONTINUE_EXIT;
    case kTypeContinueOptions:
      return IDM_CONTINUE_OPTIONS;
    case kTypeSyncNowExit:
      return IDM_SYNC_NOW_EXIT;
    // kTypeOk and any unlisted type get the plain OK bar.
    default:
      return IDM_OK;
  }
}

BOOL CMessageBoxDlg::OnInitDialog() {
  Scoper scope("CMessageBoxDlg::OnInitDialog()");
  InitFullScreenDialog(m_hWnd);
  if (m_type == kTypeMyAccount) {
    CeString title(reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(IDS_MY_ACCOUNT)));
    SetWindowText(title);
  }
  if (m_menuBar != nullptr) ::DestroyWindow(m_menuBar);
  m_menuBar = CreateSoftKeyBar(m_hWnd, MenuBarOfType(m_type));
  ModifyStyle(0, kDialogStyleBit, 1);
  m_fontCache = CFontCache::GetInstance();
  m_imageLoader = CImageLoader::GetInstance(GetAppInstance());
  // A box shown again still holds its earlier picture, which would leak if simply overwritten.
  CImageLoader::DeleteImage(m_picture);
  m_picture = m_imageLoader->LoadImageResource(kPictureId);
  return FALSE;
}

void CMessageBoxDlg::OnOK() {
  m_answer = kAnswerOk;
  CeDialog::OnOK();
}

void CMessageBoxDlg::OnCancel() {
  m_answer = kAnswerCancel;
  CeDialog::OnCancel();
}

LRESULT CMessageBoxDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  // A non-zero high word marks a control notification or an accelerator; those are left unhandled.
  if (HIWORD(wParam) != 0) return 0;
  *handled = true;
  const UINT command = LOWORD(wParam);
  for (const CommandAnswer& entry : kCommandAnswers) {
    if (entry.command != command) continue;
    m_answer = entry.answer;
    // The base class's endings: the box's own overrides would overwrite the
    // answer.
    if (entry.throughCancel) {
      CeDialog::OnCancel();
    } else {
      CeDialog::OnOK();
    }
    return 0;
  }
  // A key without an answer of its own (the blank key of type 5) leaves the
  // box open.
  m_answer = kAnswerOk;
  return 0;
}

void CMessageBoxDlg::OnPaint(bool* handled) {
  PAINTSTRUCT ps{};
  HDC hdc = BeginPaint(&ps);
  RECT client{};
  GetClientRect(&client);
  // A client rectangle starts at 0,0, so its width and height equal its right and bottom.
  FillRectColor(
      hdc, RECT{client.left, client.top, client.right - client.left, client.bottom - client.top},
      m_background);
  SetBkMode(hdc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(hdc, m_fontCache->GetFont(hdc, 10, FALSE));
  SetTextColor(hdc, m_textColour);

  int top = client.top;
  if (m_picture != nullptr && m_showImage) {
    const SIZE size = GetBitmapSize(m_picture);
    const int width = client.right - client.left;
    // Centres the picture: 100 wide on a 240 wide client gives 120 - 50 = 70. One as wide as the
    // client or wider starts at 0.
    const int x = size.cx < width ? width / 2 - size.cx / 2 : 0;
    top = client.top + 5;
    DrawBitmap(hdc, m_picture, x, top, true);
    top += size.cy + 5;
  }
  // With a 50 high picture the text starts at 5 + 50 + 5 = 60. Framed, without the picture, it
  // starts at 10 and runs from 15 to 225 on a 240 wide client.
  RECT text{client.left + m_marginX + 5, top + m_marginY, client.right - (m_marginX + 5),
            client.bottom - 20};
  DrawTextW(hdc, m_text, -1, &text, DT_WORDBREAK);
  // The cached font must leave the context before painting ends; it belongs to the cache and is
  // not deleted here.
  SelectObject(hdc, oldFont);
  EndPaint(&ps);
  *handled = true;
}

LRESULT CMessageBoxDlg::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  // The low word is 0 (WA_INACTIVE) when the box loses activation, so the focus is taken only on
  // gaining it.
  if (msg == WM_ACTIVATE && LOWORD(wParam) != 0) {
    SetFocus();
    *handled = true;
  }
  return 0;
}
