// A label item of a form: a line of text in its own size, weight and
// alignment. It has no value, takes the focus only when the view walks over
// its row (through a zero-size edit), and is always valid.
#pragma once

#include "ui/forms/CFormCtrl.h"

class CFormLabelCtrl : public CFormCtrl {
 public:
  static constexpr int kLeft = 0;
  static constexpr int kCentre = 1;
  static constexpr int kRight = 2;

  void GetValue(CeString& out) override { out.Empty(); }
  void MoveBy(SHORT dy) override;
  bool CanFocus() override { return false; }
  void SetValue(const CeString& tags) override {}
  bool HasValue() override { return false; }
  SHORT Create() override;
  void Layout() override;
  bool Validate(CeString& message) override { return true; }
  LRESULT CaptionProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

  SHORT GetPoints() const { return m_points; }
  bool IsBold() const { return m_bold; }
  int GetJustification() const { return m_justification; }

 private:
  SHORT m_points = kDefaultPoints;
  bool m_bold = false;
  int m_justification = kLeft;
};
