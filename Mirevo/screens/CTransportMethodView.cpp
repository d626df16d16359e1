/*
 * Lets the user choose how to send a message and hands it to ComposeMailMessage in the form that
 * way needs. OnSetup fills the spinner in a fixed order, and SelectedKind turns the selected
 * position back into a kind by relying on that order. OnFieldChanged shows the kind's help texts,
 * and Validate composes the message or, if that fails, shows the error and keeps the chooser open.
 */
#include "Mirevo/screens/CTransportMethodView.h"

#include <string>

#include "Mirevo/resources/ScreensResourceIds.h"
#include "Mirevo/screens/MailComposer.h"
#include "Mirevo/screens/ScreenHelpers.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"
#include "ui/CMessageDlg.h"
#include "ui/ToolkitResourceIds.h"

namespace {

constexpr UINT IDS_CHOOSE_ACCOUNT = 304;
constexpr UINT IDS_ACTIVESYNC = 306;
constexpr UINT IDS_SMS = 307;

constexpr const WCHAR* kTransportField = u"TransportMethod";
constexpr const WCHAR* kHelpField = u"HelpText";
constexpr const WCHAR* kHelpField2 = u"HelpText2";

// The field IDs in this text must match kTransportField, kHelpField and kHelpField2, by which the
// code addresses the fields.
constexpr const char* kDetailView =
    "<DetailView><ID>preferences</ID><Fields>"
    "<Field><ID>TransportMethod</ID><Type>Spinner</Type><Centered>true</Centered>"
    "<Bold>true</Bold></Field>"
    "<Field><ID>HelpText</ID><Type>Text</Type></Field>"
    "<Field><ID>HelpText2</ID><Type>Text</Type></Field>"
    "</Fields></DetailView>";

const DetailFieldText kFieldTexts[] = {{kTransportField, IDS_CHOOSE_ACCOUNT}, {nullptr, 0}};

const COLORREF kColours[6] = {RGB(0xFF, 0xFF, 0xFF),
                              RGB(0xFF, 0xFF, 0xFF),
                              RGB(0x78, 0x78, 0x78),
                              RGB(0x00, 0x00, 0x00),
                              0xD0D080,
                              RGB(0xFF, 0xFF, 0xFF)};

// The help texts of each kind: text message, ActiveSync, named account.
constexpr UINT kHelpTexts[3][2] = {{310, 408}, {309, 315}, {308, 317}};

// A null text counts as length 0, so a missing text message body does not remove the SMS option.
int Length(const WCHAR* text) {
  int length = 0;
  while (text != nullptr && text[length] != 0) ++length;
  return length;
}

}  // namespace

CTransportMethodView::CTransportMethodView(const WCHAR* caption, const WCHAR* subject,
                                           const WCHAR* emailBody, const WCHAR* textMessageBody,
                                           const WCHAR* attachmentPath, HINSTANCE instance)
    : CTemplateDialog(caption, IDM_SEND_TO_FRIEND, kColours, kDetailView, kFieldTexts),
      m_subject(subject),
      m_emailBody(emailBody),
      m_textMessageBody(textMessageBody),
      m_attachmentPath(attachmentPath),
      m_instance(instance) {}

bool CTransportMethodView::OnSetup() {
  Scoper scope("CTransportMethodView::OnSetup()");
  CDetailViewPanel& panel = GetPanel();
  // Fills the spinner only while it is empty. A second setup would otherwise add every option
  // twice, and the positions would no longer match m_accounts.
  if (panel.GetOptionCount(kTransportField) == 0) {
    m_accounts.clear();
    try {
      GetMailAccounts(m_accounts);
    } catch (const MVException& error) {
      // Without the list of stores the transports are still offered.
      TraceLog::LogException(u"CTransportMethodView: the mail accounts cannot be read",
                             static_cast<LONG>(error.GetCode()), error.GetSysError());
      // Drops anything read before the failure, so that m_accounts and the options added below
      // stay in step.
      m_accounts.clear();
    }
    for (const CeString& account : m_accounts) panel.AddOption(kTransportField, account);
    panel.AddOption(kTransportField, LoadText(IDS_ACTIVESYNC));
    // SMS is added last, so leaving it out for a long text shifts no other option.
    if (Length(m_textMessageBody) <= kMaxTextMessage) {
      panel.AddOption(kTransportField, LoadText(IDS_SMS));
    }
  }
  // Called directly so that the help texts fit the option selected at the start, before the user
  // changes anything.
  OnFieldChanged(kTransportField);
  return true;
}

int CTransportMethodView::SelectedKind() {
  const int selected = GetPanel().GetSelectedOption(kTransportField);
  const int accounts = static_cast<int>(m_accounts.size());
  // With two accounts, positions 0 and 1 are accounts, 2 is ActiveSync and 3 is SMS. With none,
  // ActiveSync is at 0.
  if (selected < accounts) return kTransportNamedAccount;
  return selected == accounts ? kTransportActiveSync : kTransportTextMessage;
}

void CTransportMethodView::OnFieldChanged(const WCHAR* fieldId) {
  if (CeString(fieldId) != kTransportField) return;
  const int kind = SelectedKind();
  // The kind is used as the row number, so the kTransport values must keep to the order of the
  // rows in kHelpTexts.
  GetPanel().SetFieldText(kHelpField, LoadText(kHelpTexts[kind][0]));
  GetPanel().SetFieldText(kHelpField2, LoadText(kHelpTexts[kind][1]));
}

bool CTransportMethodView::Validate() {
  Scoper scope("CTransportMethodView::Validate()");
  const int kind = SelectedKind();
  // A named account goes by its name, the others by their transport's name.
  const CeString account = kind == kTransportNamedAccount ? GetPanel().GetFieldText(kTransportField)
                           : kind == kTransportActiveSync ? u"ActiveSync"
                                                          : u"SMS";
  // Only a text message takes the short body that OnSetup measured; ActiveSync and the named
  // accounts send the email body.
  const WCHAR* body = kind == kTransportTextMessage ? m_textMessageBody : m_emailBody;
  try {
    ComposeMailMessage(kind, account, m_subject, body, m_attachmentPath);
  } catch (const MVException& error) {
    // The chooser stays open, so the user may pick another way.
    std::u16string text;
    GetErrorText(error.GetCode(), static_cast<DWORD>(error.GetSysError()), text);
    CMessageDlg message;
    message.DoModal(u"", text.c_str(), u"", GetDialog(), IDM_OK);
    return false;
  }
  return true;
}
