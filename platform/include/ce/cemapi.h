// Messaging: the device's message stores (its mail accounts) and the
// composer of e-mails and text messages.
//
// The stores come from the device profile (state/device.ini):
//   [mail] accounts     comma-separated stores, each "display name" (its
//                       transport has the same name) or "transport:display
//                       name"; default "ActiveSync,SMS"
//          logon_hresult, table_hresult, compose_hresult
//                       an HRESULT (0x... or decimal) that MAPILogonEx,
//                       GetMsgStoresTable or MailComposeMessage then fail
//                       with; default 0
//          fail_open, fail_props, no_transport
//                       comma-separated display names whose OpenMsgStore
//                       fails, whose GetProps fails, or whose store has no
//                       transport name
//
// MailComposeMessage hands the message to the device's composer, which the
// user sends it from; here it is written to state/outbox/ as a UTF-8 file
// "NNNN.txt" (0001, 0002, ... in the order composed):
//   flags: <dwFlags in decimal>
//   account: <pszAccount>
//   to: <pszTo>
//   cc: <pszCc>
//   bcc: <pszBcc>
//   subject: <pszSubject>
//   attachment: <a path>        (one line for each attachment)
//   <an empty line>
//   <pszBody, as it is>
// A field that is null is written empty.
#pragma once

#include "ce/types.h"
#include "ce/winerror.h"

#ifndef CE_GUID_DEFINED
#define CE_GUID_DEFINED
struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
using IID = GUID;
using REFGUID = const GUID&;
inline bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}
#endif
using LPCIID = const IID*;
using SCODE = LONG;

// ---- Property values ---------------------------------------------------

#define PT_UNSPECIFIED 0x0000
#define PT_NULL 0x0001
#define PT_I2 0x0002
#define PT_LONG 0x0003
#define PT_BOOLEAN 0x000B
#define PT_ERROR 0x000A
#define PT_STRING8 0x001E
#define PT_UNICODE 0x001F
#define PT_SYSTIME 0x0040
#define PT_BINARY 0x0102
#define PT_TSTRING PT_UNICODE

#define PROP_TYPE(tag) (static_cast<ULONG>(tag) & 0xFFFF)
#define PROP_ID(tag) (static_cast<ULONG>(tag) >> 16)
#define PROP_TAG(type, id) ((static_cast<ULONG>(id) << 16) | static_cast<ULONG>(type))
#define CHANGE_PROP_TYPE(tag, type) ((static_cast<ULONG>(tag) & 0xFFFF0000) | (type))

#define PR_ENTRYID PROP_TAG(PT_BINARY, 0x0FFF)
#define PR_DISPLAY_NAME_W PROP_TAG(PT_UNICODE, 0x3001)
#define PR_DISPLAY_NAME PR_DISPLAY_NAME_W
// The name of the transport a message store sends through.
#define PR_CE_TRANSPORT_NAME PROP_TAG(PT_UNICODE, 0x8117)

struct SBinary {
  ULONG cb;
  LPBYTE lpb;
};

struct SPropValue {
  ULONG ulPropTag;
  ULONG dwAlignPad;
  union {
    short i;
    LONG l;
    ULONG ul;
    unsigned short b;
    LPWSTR lpszW;
    LPSTR lpszA;
    SBinary bin;
    SCODE err;
    FILETIME ft;
  } Value;
};
using LPSPropValue = SPropValue*;

struct SPropTagArray {
  ULONG cValues;
  ULONG aulPropTag[1];
};
using LPSPropTagArray = SPropTagArray*;

// A tag array of n tags on the stack.
#define SizedSPropTagArray(n, name) \
  struct _SPropTagArray_##name {    \
    ULONG cValues;                  \
    ULONG aulPropTag[n];            \
  } name

struct SRow {
  ULONG ulAdrEntryPad;
  ULONG cValues;
  LPSPropValue lpProps;
};
using LPSRow = SRow*;

struct SRowSet {
  ULONG cRows;
  SRow aRow[1];
};
using LPSRowSet = SRowSet*;

struct ENTRYID {
  BYTE abFlags[4];
  BYTE ab[1];
};
using LPENTRYID = ENTRYID*;

// ---- Results -------------------------------------------------------------

#define MAPI_E_CALL_FAILED E_FAIL
#define MAPI_E_NOT_ENOUGH_MEMORY E_OUTOFMEMORY
#define MAPI_E_INVALID_PARAMETER E_INVALIDARG
#define MAPI_E_NOT_FOUND (static_cast<HRESULT>(0x8004010FL))
#define MAPI_E_LOGON_FAILED (static_cast<HRESULT>(0x80040111L))
#define MAPI_E_INVALID_ENTRYID (static_cast<HRESULT>(0x80040107L))
#define MAPI_W_ERRORS_RETURNED (static_cast<HRESULT>(0x00040380L))

// ---- Flags ---------------------------------------------------------------

#define MAPI_UNICODE 0x80000000
#define MAPI_BEST_ACCESS 0x00000010
#define MDB_NO_DIALOG 0x00000001
#define MDB_WRITE 0x00000004

// ---- Objects -------------------------------------------------------------
// Reference counted: Release deletes an object when its count reaches 0.

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IMAPITable : public IUnknown {
 public:
  // The next rows (at most `count`), allocated with MAPIAllocateBuffer;
  // an empty set after the last row.
  virtual HRESULT QueryRows(LONG count, ULONG flags, LPSRowSet* rows) = 0;
  virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
  virtual HRESULT SeekRow(ULONG bookmark, LONG rowCount, LONG* rowsSought) = 0;
};
using LPMAPITABLE = IMAPITable*;

class IMsgStore : public IUnknown {
 public:
  // The values of the tags in order; a value it does not have is PT_ERROR
  // with MAPI_E_NOT_FOUND, and the result is then MAPI_W_ERRORS_RETURNED.
  virtual HRESULT GetProps(LPSPropTagArray tags, ULONG flags, ULONG* count,
                           LPSPropValue* values) = 0;
};
using LPMDB = IMsgStore*;

class IMAPISession : public IUnknown {
 public:
  // A table of the stores, one row each: PR_ENTRYID and PR_DISPLAY_NAME.
  virtual HRESULT GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) = 0;
  virtual HRESULT OpenMsgStore(ULONG_PTR uiParam, ULONG entryIdSize, LPENTRYID entryId, LPCIID iid,
                               ULONG flags, LPMDB* store) = 0;
  virtual HRESULT Logoff(ULONG_PTR uiParam, ULONG flags, ULONG reserved) = 0;
};
using LPMAPISESSION = IMAPISession*;

#define BOOKMARK_BEGINNING 0

HRESULT MAPILogonEx(ULONG_PTR uiParam, LPWSTR profile, LPWSTR password, ULONG flags,
                    LPMAPISESSION* session);
inline HRESULT MAPILogonEx(LPMAPISESSION* session) {
  return MAPILogonEx(0, nullptr, nullptr, 0, session);
}
HRESULT MAPIAllocateBuffer(ULONG size, LPVOID* buffer);
ULONG MAPIFreeBuffer(LPVOID buffer);
// Frees a row set and the properties of each row.
void FreeProws(LPSRowSet rows);

// ---- Composing -----------------------------------------------------------

#define MCF_ACCOUNT_IS_NAME 0x00000001
#define MCF_ACCOUNT_IS_TRANSPORT 0x00000002

struct MAILCOMPOSEMSG {
  DWORD cbSize;  // at least 44, the size of the device's record
  DWORD dwFlags;
  LPCWSTR pszAccount;
  LPCWSTR pszTo;
  LPCWSTR pszCc;
  LPCWSTR pszBcc;
  LPCWSTR pszSubject;
  LPCWSTR pszBody;
  UINT cAttachments;
  LPCWSTR pszAttachments;  // each path ends with a zero
  LPCWSTR pszMsgClass;
};

// S_OK when the composer has the message; E_INVALIDARG for a record of the
// wrong size or without an account.
HRESULT MailComposeMessage(MAILCOMPOSEMSG* message);
