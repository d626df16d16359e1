/*
 * Shows the stored sync schedule in one frequency combo and four start-time combos, and writes the
 * user's choice back. OnInitDialog loads the record, fills the combos and selects the stored
 * entries; OnOK turns the selections back into stored codes and saves only after its check has
 * passed. Combo positions carry the meaning both ways: a frequency position is an index into
 * kChoiceTable, a start-time position is the half hour plus one, with 0 for no time. When the time
 * rows do not fit the screen, moving the focus between the combos scrolls the children up and
 * back.
 */
#include "Mirevo/screens/CSyncScheduleDlg.h"

#include <string>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "ce/aygshell.h"
#include "core/DeviceInfo.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "model/CAppSettings.h"
#include "model/SyncFrequencySettings.h"
#include "ui/CMessageBoxDlg.h"
#include "ui/MenuUtils.h"
#include "ui/NavBar.h"

namespace {

constexpr UINT IDS_SYNC_OPTIONS = 303;
constexpr UINT IDS_SCHEDULE_LABEL = 363;
constexpr UINT IDS_NO_START_TIME = 338;

struct Choice {
  const WCHAR* label;
  LONG code;
};

// The order is the combo's order, so "At Specific Times" must stay at index kAtSpecificTimes. Each
// interval's code is its number of syncs a day: 30 minutes gives 48, 3 hours gives 8. 999 is no
// such count and only marks the last choice.
constexpr Choice kChoiceTable[CSyncScheduleDlg::kChoices] = {
    {u"Never", 0},         {u"Every 30 Minutes", 48},   {u"Every Hour", 24},
    {u"Every 3 Hours", 8}, {u"Every 6 Hours", 4},       {u"Every 8 Hours", 3},
    {u"Every Day", 1},     {u"At Specific Times", 999},
};

constexpr const WCHAR* kNoTime = u"--";
constexpr int kScrollMargin = 5;

// A stored start time as a half hour; -1 for none and for anything outside
// the day, which no combo entry stands for.
LONG StartTimeOf(const CeString& text) {
  const LONG time = SyncFrequencySettings::ParseStartTime(text);
  // 47 is the last half hour and passes; 48 would select a position past the combo's end, so it
  // becomes -1 and shows as no time.
  return time >= 0 && time < CSyncScheduleDlg::kHalfHours ? time : -1;
}

}  // namespace

CSyncScheduleDlg::CSyncScheduleDlg()
    : CeDialog(IDD_SYNC_SCHEDULE), m_settings(CAppSettings::Instance()) {}

CSyncScheduleDlg::~CSyncScheduleDlg() { delete m_headerStrip; }

SHORT CSyncScheduleDlg::DoModal(HWND parent) {
  return static_cast<SHORT>(CeDialog::DoModal(IDD_SYNC_SCHEDULE, parent));
}

const WCHAR* CSyncScheduleDlg::ChoiceLabel(int i) { return kChoiceTable[i].label; }

LONG CSyncScheduleDlg::ChoiceCode(int i) { return kChoiceTable[i].code; }

int CSyncScheduleDlg::ChoiceOfCode(const WCHAR* code) {
  for (int i = 0; i < kChoices; ++i) {
    std::u16string text;
    // The codes are compared as text, so "024" does not match 24 and falls through to 0. A null
    // code is treated as an empty text, which matches no entry.
    if (std::u16string(code != nullptr ? code : u"") ==
        FormatString(text, u"%d", kChoiceTable[i].code)) {
      return i;
    }
  }
  return 0;
}

CeString CSyncScheduleDlg::TimeText(int halfHour) {
  // Half hour 0 gives "12:00 am", 25 gives hour 12 and "12:30 pm", 47 gives hour 23 and "11:30
  // pm". Hours 0 and 12 both have to be written as 12.
  const int hour = halfHour / 2;
  const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
  std::u16string text;
  FormatString(text, u"%02d:%02d %s", hour12, (halfHour % 2) * 30, hour < 12 ? u"am" : u"pm");
  return CeString(text.c_str());
}

BOOL CSyncScheduleDlg::OnInitDialog() {
  Scoper scope("CSyncScheduleDlg::OnInitDialog()");
  LogUsage("frequency");
  InitFullScreenDialog(m_hWnd);
  SHDoneButton(m_hWnd, SHDB_SHOW);
  m_menuBar = ReplaceSoftKeyBar(
      m_hWnd, m_menuBar,
      CAppSettings::IsWizardActive() ? IDM_SYNC_SCHEDULE_WIZARD : IDM_SYNC_SCHEDULE, true);

  SyncFrequencySettings record(DataFolder());
  record.Load();
  const int choice = ChoiceOfCode(record.GetFrequency());
  for (int i = 0; i < kChoices; ++i) {
    SendDlgItemMessage(IDC_FREQUENCY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ChoiceLabel(i)));
  }
  SendDlgItemMessage(IDC_FREQUENCY, CB_SETCURSEL, choice, 0);
  if (choice == kAtSpecificTimes) ShowTimeRows(true);

  SetDlgItemText(IDC_SCHEDULE_LABEL, LoadText(IDS_SCHEDULE_LABEL));
  const CeString times[kStartTimes] = {record.GetStartTime1(), record.GetStartTime2(),
                                       record.GetStartTime3(), record.GetStartTime4()};
  for (int row = 0; row < kStartTimes; ++row) {
    SetDlgItemText(IDC_AT_LABEL_FIRST + row, u"At:");
    const int combo = IDC_START_TIME_FIRST + row;
    SendDlgItemMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kNoTime));
    for (int halfHour = 0; halfHour < kHalfHours; ++halfHour) {
      const CeString text = TimeText(halfHour);
      SendDlgItemMessage(combo, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(static_cast<const WCHAR*>(text)));
    }
    // The added one skips the "--" entry: 17 (8:30 am) selects position 18, and -1 selects
    // position 0.
    SendDlgItemMessage(combo, CB_SETCURSEL, StartTimeOf(times[row]) + 1, 0);
  }

  m_title = LoadText(IDS_SYNC_OPTIONS);
  RECT client{};
  GetClientRect(&client);
  m_headerStrip = AttachHeaderStrip(m_hWnd, IDC_SCHEDULE_HEADER, m_title, client.right);
  ::SetFocus(GetDlgItem(IDC_FREQUENCY));
  // FALSE tells the dialog manager that the focus is already set; TRUE would let it choose the
  // control itself.
  return FALSE;
}

int CSyncScheduleDlg::ClientBottom() const {
  RECT client{};
  GetClientRect(&client);
  return client.bottom;
}

int CSyncScheduleDlg::ControlBottom(int controlId) const {
  RECT rect{};
  ::GetWindowRect(GetDlgItem(controlId), &rect);
  // GetWindowRect answers in screen coordinates, so the corner is converted before it can be
  // compared with ClientBottom. The result follows the control when the children are scrolled.
  POINT corner{rect.right, rect.bottom};
  ::ScreenToClient(m_hWnd, &corner);
  return corner.y;
}

void CSyncScheduleDlg::ShowTimeRows(bool show) {
  for (int row = 0; row < kStartTimes; ++row) {
    ::ShowWindow(GetDlgItem(IDC_START_TIME_FIRST + row), show ? SW_SHOW : SW_HIDE);
    ::ShowWindow(GetDlgItem(IDC_AT_LABEL_FIRST + row), show ? SW_SHOW : SW_HIDE);
  }
  // The measurement counts on unscrolled children. That holds when the frequency changes, because
  // OnFocus scrolls them back as soon as that combo gets the focus.
  m_needsScroll = show && ControlBottom(IDC_AT_LABEL_FIRST + kStartTimes - 1) > ClientBottom();
}

void CSyncScheduleDlg::ScrollChildren(int dy) {
  ScrollWindowEx(0, dy, nullptr, nullptr, nullptr, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE);
}

void CSyncScheduleDlg::OnFocus(int controlId) {
  if (!m_needsScroll) return;
  if (controlId == IDC_FREQUENCY) {
    if (m_scrolled) {
      // Undoes the kept offset exactly; clearing the flag stops a second focus on this combo from
      // moving the children again.
      ScrollChildren(-m_scrollOffset);
      m_scrolled = false;
    }
    return;
  }
  if (ControlBottom(controlId) > ClientBottom()) {
    // The last time row then ends a little above the bottom edge.
    m_scrolled = true;
    // With a client bottom of 268 and the last combo ending at 300, the offset is 268 - 300 - 5 =
    // -37, and the combo then ends at 263. The last row is then inside the screen, so focusing it
    // does not scroll again and overwrite the offset needed for the way back.
    m_scrollOffset =
        ClientBottom() - ControlBottom(IDC_START_TIME_FIRST + kStartTimes - 1) - kScrollMargin;
    ScrollChildren(m_scrollOffset);
  }
}

LRESULT CSyncScheduleDlg::OnCommand(WPARAM wParam, LPARAM lParam, bool* handled) {
  const int id = LOWORD(wParam);
  switch (HIWORD(wParam)) {
    case 0:
      if (id == kCmdDone) {
        *handled = true;
        OnOK();
      }
      break;
    case CBN_SELENDOK:
      if (id == IDC_FREQUENCY) {
        *handled = true;
        ShowTimeRows(SendDlgItemMessage(IDC_FREQUENCY, CB_GETCURSEL, 0, 0) == kAtSpecificTimes);
      }
      break;
    case CBN_SETFOCUS:
      *handled = true;
      OnFocus(id);
      break;
    default:
      break;
  }
  return 0;
}

void CSyncScheduleDlg::OnOK() {
  Scoper scope("CSyncScheduleDlg::OnOK()");
  const int choice = static_cast<int>(SendDlgItemMessage(IDC_FREQUENCY, CB_GETCURSEL, 0, 0));
  // CB_GETCURSEL gives -1 when nothing is selected; that is stored as "Never".
  const LONG code = ChoiceCode(choice >= 0 && choice < kChoices ? choice : 0);
  // The times stay -1 for every other choice, so saving an interval also clears the start times
  // stored before.
  LONG times[kStartTimes] = {-1, -1, -1, -1};
  bool anyTime = false;
  if (choice == kAtSpecificTimes) {
    for (int row = 0; row < kStartTimes; ++row) {
      times[row] =
          static_cast<LONG>(SendDlgItemMessage(IDC_START_TIME_FIRST + row, CB_GETCURSEL, 0, 0)) - 1;
      if (times[row] >= 0) anyTime = true;
    }
  }
  if (choice == kAtSpecificTimes && !anyTime) {
    CMessageBoxDlg box(CMessageBoxDlg::kTypeOk);
    box.DoModal(LoadText(IDS_NO_START_TIME), m_hWnd);
    // The dialog stays open with nothing saved, so the user can pick a time or another frequency.
    return;
  }

  SyncFrequencySettings record(DataFolder());
  std::u16string text;
  record.SetFrequency(FormatString(text, u"%d", code));
  // An unset time goes out as the unsigned form of -1, as the service and
  // earlier copies of this screen read it.
  CeString texts[kStartTimes];
  for (int row = 0; row < kStartTimes; ++row) {
    // -1 is written as "4294967295", while 17 is written as "17".
    texts[row] = FormatString(text, u"%lu", static_cast<DWORD>(times[row]));
  }
  record.SetStartTime1(texts[0]);
  record.SetStartTime2(texts[1]);
  record.SetStartTime3(texts[2]);
  record.SetStartTime4(texts[3]);
  std::string codeText;
  LogUsage("frequency", "save", "", "", FormatStringA(codeText, "%ld", code));
  record.Save();
  EndDialog(IDOK);
}

void CSyncScheduleDlg::OnCancel() {
  SHDoneButton(m_hWnd, SHDB_HIDE);
  EndDialog(IDCANCEL);
}

void CSyncScheduleDlg::OnPaint(bool* handled) {}

LRESULT CSyncScheduleDlg::ProcessMessage(UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  // The colour messages of the controls expect a brush as their result, so one that ScreenColours
  // supplies is returned directly.
  if (HBRUSH brush = ScreenColours(msg, wParam)) {
    *handled = true;
    return reinterpret_cast<LRESULT>(brush);
  }
  if (msg == WM_HOTKEY && IsSmartphone() && IsBackHotKey(lParam)) {
    // The zero high word makes this look like a menu command, which OnCommand needs to reach OnOK:
    // Back therefore saves the schedule.
    PostMessage(WM_COMMAND, MAKEWPARAM(kCmdDone, 0), 0);
    *handled = true;
    return 0;
  }
  return CeDialog::ProcessMessage(msg, wParam, lParam, handled);
}
