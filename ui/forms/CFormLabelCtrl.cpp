/*
 * Shows a line of text in the caption window, using the item's size, weight and alignment. Create
 * reads these settings before it makes the font and windows, and CaptionProc uses the kept
 * alignment for painting. The main window is an empty edit that Layout shrinks to nothing.
 */
#include "ui/forms/CFormLabelCtrl.h"

SHORT CFormLabelCtrl::Create() {
  ParseCommon();
  // Must follow ParseCommon, which sets the caption too: a label shows its "t" text instead.
  m_caption = Tag(u"t");
  CeString size = Tag(u"fs");
  size.MakeLower();
  if (size == u"small") {
    m_points = 6;
  } else if (size == u"large") {
    m_points = 14;
  } else {
    m_points = kDefaultPoints;  // "medium" and anything else
  }
  CeString bold = Tag(u"b");
  bold.MakeLower();
  m_bold = bold == u"true";
  CeString justify = Tag(u"j");
  justify.MakeLower();
  if (justify == u"right") {
    m_justification = kRight;
  } else if (justify == u"center") {
    m_justification = kCentre;
  } else {
    m_justification = kLeft;
  }
  m_font = MakeFont(m_points, m_bold);
  m_height = RowHeight();
  const DWORD align = m_justification == kRight    ? SS_RIGHT
                      : m_justification == kCentre ? SS_CENTER
                                                   : SS_LEFT;
  m_captionWindow = MakeWindow(u"STATIC", m_caption, WS_CHILD | WS_VISIBLE | align, nullptr);
  m_mainWindow = MakeWindow(u"EDIT", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, &m_mainWindowId);
  return m_height;
}

void CFormLabelCtrl::Layout() {
  if (m_mainWindow != nullptr) MoveWindow(m_mainWindow, 5, m_y, 0, 0, FALSE);
  // Leaves 5 pixels free on both sides: a width of 240 gives a text 230 wide. MoveBy repeats the
  // same 5, so scrolling does not shift it sideways.
  if (m_captionWindow != nullptr)
    MoveWindow(m_captionWindow, 5, m_y, m_width - 10, m_height, FALSE);
}

void CFormLabelCtrl::MoveBy(SHORT dy) {
  MoveWindowBy(m_mainWindow, 5, dy);
  MoveWindowBy(m_captionWindow, 5, dy);
}

LRESULT CFormLabelCtrl::CaptionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Painting is handled here because the base would align the text right; other messages still go
  // to the base.
  if (msg == WM_PAINT) {
    PaintText(hwnd, m_justification == kRight    ? DT_RIGHT
                    : m_justification == kCentre ? DT_CENTER
                                                 : DT_LEFT);
    return 0;
  }
  return CFormCtrl::CaptionProc(hwnd, msg, wParam, lParam);
}
