// A drop-down list item of a form: entries "it0", "it1", ... with the values
// "iv0", "iv1", ...; it submits and stores the selected entry's value, and
// reads a stored value or entry number back. With "sevt" holding "select" a choice tells the other
// controls (event 1), so that dependent edits follow.
#pragma once

#include "ui/forms/CFormCtrl.h"

class CFormDropListCtrl : public CFormCtrl {
 public:
  static constexpr SHORT kSelectEvent = 1;
  static constexpr int kExtraWidth = 20;
  static constexpr int kListRows = 4;

  void GetValue(CeString& out) override;
  void MoveBy(SHORT dy) override;
  void SetValue(const CeString& tags) override;
  void OnCommand(WPARAM wParam, LPARAM lParam) override;
  SHORT Create() override;
  void Layout() override;
  bool Validate(CeString& message) override;
  void GetStoredValue(CeString& out) override;
  // Up and down stay in an open list; otherwise the view has the keys.
  LRESULT OnKeyDown(WPARAM key, UINT repeat, UINT flags, bool* passOn) override;

  bool SendsSelectEvents() const { return m_selectEvents; }

 private:
  int GetSelection() const;

  bool m_selectEvents = false;
};
