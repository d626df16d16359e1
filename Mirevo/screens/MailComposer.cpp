/*
 * Lists the device's e-mail accounts through MAPI and passes a prepared message to the system's
 * composer. GetMailAccounts logs on, walks the table of message stores row by row and lets
 * ReadStore open each one and decide whether its name is added. A failure that concerns a single
 * store is logged and passed over, while a failed logon, stores table or composer call is thrown
 * as an MVException carrying the HRESULT.
 */
#include "Mirevo/screens/MailComposer.h"

#include <string>

#include "ce/cemapi.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

namespace {

constexpr const WCHAR* kSmsTransport = u"SMS";
constexpr const WCHAR* kActiveSyncTransport = u"ActiveSync";

void LogResult(const WCHAR* text, HRESULT result) {
  std::u16string line;
  TraceLog::Log(FormatString(line, u"%s (0x%08lx)", text, static_cast<DWORD>(result)), 1);
}

// The result points into the row itself, so it must not be used after the row set is freed.
const SPropValue* FindProp(const SRow& row, ULONG tag) {
  for (ULONG i = 0; i < row.cValues; ++i) {
    if (row.lpProps[i].ulPropTag == tag) return &row.lpProps[i];
  }
  return nullptr;
}

bool IsTransportName(const WCHAR* text) {
  const CeString name(text);
  return name.CompareNoCase(kSmsTransport) == 0 || name.CompareNoCase(kActiveSyncTransport) == 0;
}

// Adds the store of one row of the stores table when it is an e-mail account.
void ReadStore(IMAPISession* session, const SRow& row, std::vector<CeString>& names) {
  const SPropValue* entry = FindProp(row, PR_ENTRYID);
  if (entry == nullptr) return;
  IMsgStore* store = nullptr;
  HRESULT result =
      session->OpenMsgStore(0, entry->Value.bin.cb,
                            reinterpret_cast<LPENTRYID>(entry->Value.bin.lpb), nullptr, 0, &store);
  if (FAILED(result) || store == nullptr) {
    LogResult(u"Error opening message store", result);
    return;
  }
  // GetProps answers in the order of the tags asked for, so values[0] is the transport and
  // values[1] the display name.
  SizedSPropTagArray(2, tags) = {2, {PR_CE_TRANSPORT_NAME, PR_DISPLAY_NAME}};
  ULONG count = 0;
  LPSPropValue values = nullptr;
  result = store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &values);
  if (FAILED(result) || values == nullptr || count < 2) {
    // A property the store lacks still takes its slot, but with an error type in its tag, and the
    // call counts as a success. Comparing the tags keeps such a slot from being read as a string.
    LogResult(u"Error getting message store properties", result);
  } else if (values[0].ulPropTag == PR_CE_TRANSPORT_NAME &&
             values[1].ulPropTag == PR_DISPLAY_NAME && !IsTransportName(values[0].Value.lpszW)) {
    names.emplace_back(values[1].Value.lpszW);
  }
  if (values != nullptr) MAPIFreeBuffer(values);
  store->Release();
}

}  // namespace

void GetMailAccounts(std::vector<CeString>& names) {
  Scoper scope("GetMailAccounts()");
  IMAPISession* session = nullptr;
  HRESULT result = MAPILogonEx(&session);
  if (FAILED(result) || session == nullptr) {
    throw MVException(MVERR_OPEN_STORE_OR_QUEUE, static_cast<LONG>(result));
  }
  IMAPITable* table = nullptr;
  result = session->GetMsgStoresTable(MAPI_UNICODE, &table);
  if (FAILED(result) || table == nullptr) {
    session->Release();
    throw MVException(MVERR_OPEN_STORE_OR_QUEUE, static_cast<LONG>(result));
  }
  // Each QueryRows call moves the table's cursor on by one row, and an empty row set marks the
  // end; that set needs freeing too. An error midway ends the walk quietly, and the names found so
  // far stay in the list.
  for (;;) {
    LPSRowSet rows = nullptr;
    if (FAILED(table->QueryRows(1, 0, &rows)) || rows == nullptr) break;
    if (rows->cRows == 0) {
      FreeProws(rows);
      break;
    }
    ReadStore(session, rows->aRow[0], names);
    FreeProws(rows);
  }
  table->Release();
  session->Release();
}

void ComposeMailMessage(int kind, const WCHAR* account, const WCHAR* subject, const WCHAR* body,
                        const WCHAR* attachmentPath) {
  Scoper scope("ComposeMailMessage()");
  const bool email = kind != kTransportTextMessage;
  MAILCOMPOSEMSG message{};
  message.cbSize = sizeof(message);
  // For a named account the account text is an account's display name; for the other two kinds it
  // is read as a transport name.
  message.dwFlags = kind == kTransportNamedAccount ? MCF_ACCOUNT_IS_NAME : MCF_ACCOUNT_IS_TRANSPORT;
  message.pszAccount = account;
  message.pszSubject = email ? subject : nullptr;
  message.pszBody = body;
  // The attachment list is a run of paths, each ended by a zero.
  std::u16string attachments;
  if (email && attachmentPath != nullptr && attachmentPath[0] != 0) {
    attachments = attachmentPath;
    // The zero pushed here ends the path and the one c_str() adds ends the list. The string is
    // declared outside the block because the message points into it until the composer call
    // returns.
    attachments.push_back(u'\0');
    message.cAttachments = 1;
    message.pszAttachments = attachments.c_str();
  }
  const HRESULT result = MailComposeMessage(&message);
  if (FAILED(result)) throw MVException(MVERR_OPEN_STORE_OR_QUEUE, static_cast<LONG>(result));
}
