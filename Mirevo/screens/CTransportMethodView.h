// The send-to-a-friend chooser: the user picks one of the device's e-mail
// accounts, e-mail through ActiveSync, or a text message; the message is then
// handed to the device's composer with everything filled in.
#pragma once

#include <vector>

#include "core/CeString.h"
#include "ui/forms/CTemplateDialog.h"

class CTransportMethodView : public CTemplateDialog {
 public:
  // A text message holds at most this many characters.
  static constexpr int kMaxTextMessage = 160;

  // The texts are the caller's and must outlive the dialog.
  CTransportMethodView(const WCHAR* caption, const WCHAR* subject, const WCHAR* emailBody,
                       const WCHAR* textMessageBody, const WCHAR* attachmentPath,
                       HINSTANCE instance);

  // Fills the choices: the accounts, "Email via ActiveSync", and "SMS" for a
  // body short enough.
  bool OnSetup() override;
  // Composes with the chosen transport; true closes the chooser.
  bool Validate() override;
  // The help texts follow the choice.
  void OnFieldChanged(const WCHAR* fieldId) override;

  // The kind of the chosen option (kTransport...).
  int SelectedKind();
  const std::vector<CeString>& GetAccounts() const { return m_accounts; }

 private:
  const WCHAR* m_subject;
  const WCHAR* m_emailBody;
  const WCHAR* m_textMessageBody;
  const WCHAR* m_attachmentPath;
  HINSTANCE m_instance;
  std::vector<CeString> m_accounts;
};
