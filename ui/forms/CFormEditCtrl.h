// An edit item of a form: one line of text, numeric when the item says so,
// checked on submission by its rules (not empty, minimum length, e-mail,
// zip, a rule that depends on another field), and able to follow a drop-down
// list's choice (numeric input on or off, emptied when the choice changes).
#pragma once

#include <string>

#include "ui/forms/CFormCtrl.h"

class CFormEditCtrl : public CFormCtrl {
 public:
  static constexpr int kMaxValueChars = 254;
  // What a field takes: its value's length, and for a zip code ("zip" is
  // "yes", digits only) the longest postal code of digits.
  static constexpr int kMaxZipChars = 10;
  static constexpr SHORT kNoEvent = -1;

  void GetValue(CeString& out) override;
  void MoveBy(SHORT dy) override;
  void SetValue(const CeString& tags) override;
  bool WantsBackKey() override { return true; }
  SHORT Create() override;
  void Layout() override;
  bool Validate(CeString& message) override;
  void OnEvent(SHORT code, CFormCtrl* sender) override;

  // The rules on their own, for a value whose leading blanks are gone.
  static bool IsEmailAddress(const std::u16string& value);
  static bool IsAllDigits(const std::u16string& value);
  // Reads a single-quoted value from text at i (characters before the first
  // quote count, blanks only after it) up to the second quote; false when
  // that quote is missing.
  static bool ReadQuotedValue(const std::u16string& text, size_t& i, std::u16string& value);

  SHORT GetEventCode() const { return m_eventCode; }
  bool IsNumeric() const;

 private:
  void ParseEventRule(const std::u16string& rule);
  // The "cfv" rule; false for a syntax error or a value that breaks it.
  bool CrossFieldRuleHolds(const std::u16string& value) const;
  void SetNumeric(bool numeric);

  CeString m_type;
  SHORT m_eventCode = kNoEvent;
  std::u16string m_sourceId;
  std::u16string m_sourceProperty;
  std::u16string m_triggerValue;
  std::u16string m_method;
  bool m_seenOnce = false;
  std::u16string m_lastSourceValue;
  bool m_noNumberStyle = false;  // devices whose numeric edits cannot be used
};
