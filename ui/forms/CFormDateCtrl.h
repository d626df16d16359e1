// A date item of a form: a date picker. Its value for submission is the
// date as "yyyy-M-d"; it stores the eight fields of the picker's date record
// as quoted decimal numbers.
#pragma once

#include "ui/forms/CFormCtrl.h"

class CFormDateCtrl : public CFormCtrl {
 public:
  void GetValue(CeString& out) override;
  void MoveBy(SHORT dy) override;
  void SetValue(const CeString& tags) override;
  SHORT Create() override;
  void Layout() override;
  bool Validate(CeString& message) override;
  void GetStoredValue(CeString& out) override;
  // The arrows stay with the view (up and down move the focus, left and
  // right it passes on itself); other keys go to the picker.
  LRESULT OnKeyDown(WPARAM key, UINT repeat, UINT flags, bool* passOn) override;

  // Splits the first quoted field off text: "" inside stands for one quote;
  // a closing quote before a comma leaves the rest in text, one at the end
  // or before a line end empties it. Without an opening quote the field is
  // empty and text stays.
  static CeString SplitQuotedField(CeString& text);

 private:
  bool GetDate(SYSTEMTIME* date) const;
};
