// Messaging: the message stores of the device profile read the way the
// send-to-a-friend screen reads them, injected failures, and composed
// messages in the outbox.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ce/cemapi.h"
#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"

namespace {

// Every test works on a device root of its own, named after the process id and the test, so runs
// side by side share neither profile nor outbox.
class Messaging : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("ce-mapi-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id would bring its profile and its
    // numbered outbox files into this test.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "state");
    std::filesystem::create_directories(root_ / "fs");
    ce::device::SetRoot(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  // Replaces the whole profile, so a failure injected by an earlier call is gone after the next
  // one. The stream is a temporary that closes at the end of its statement, which puts the text on
  // file before the reload.
  void Mail(const std::string& lines) {
    std::ofstream(root_ / "state" / "device.ini") << "[mail]\n" << lines;
    ce::device::ReloadProfile();
  }
  // Reading through rdbuf leaves the state of the input stream alone, so only a failed open gives
  // "(none)"; an empty file gives "". Binary mode keeps each \r\n as written.
  std::string Outbox(const char* name) {
    std::ifstream in(root_ / "state" / "outbox" / name, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return in ? all.str() : "(none)";
  }
  std::filesystem::path root_;
};

// What the walk saw of one store. A step that was not reached keeps its S_OK, so props tells
// nothing when open has failed.
struct Found {
  std::u16string display;
  std::u16string transport;  // "(error)" when the store has none
  HRESULT open = S_OK;
  HRESULT props = S_OK;
};

// Walks the stores one row at a time, as the program does.
std::vector<Found> Walk() {
  std::vector<Found> out;
  LPMAPISESSION session = nullptr;
  // EXPECT and not ASSERT, as a failing ASSERT returns without a value and this function has one
  // to return; the null checks do the leaving instead.
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), S_OK);
  if (!session) return out;
  LPMAPITABLE table = nullptr;
  EXPECT_EQ(session->GetMsgStoresTable(MAPI_UNICODE, &table), S_OK);
  if (!table) {
    session->Release();
    return out;
  }
  for (;;) {
    LPSRowSet rows = nullptr;
    // The end of the table is a successful call with no rows, so the count has to be tested
    // besides the result.
    if (FAILED(table->QueryRows(1, 0, &rows)) || !rows || rows->cRows == 0) {
      FreeProws(rows);
      break;
    }
    Found f;
    const SRow& row = rows->aRow[0];
    SBinary id{};
    for (ULONG i = 0; i < row.cValues; ++i) {
      // Copies only the size and the pointer: the bytes still belong to the row, which may not be
      // freed before OpenMsgStore has used them.
      if (row.lpProps[i].ulPropTag == PR_ENTRYID) id = row.lpProps[i].Value.bin;
      if (row.lpProps[i].ulPropTag == PR_DISPLAY_NAME) f.display = row.lpProps[i].Value.lpszW;
    }
    LPMDB store = nullptr;
    f.open = session->OpenMsgStore(0, id.cb, reinterpret_cast<LPENTRYID>(id.lpb), nullptr,
                                   MDB_NO_DIALOG, &store);
    if (store) {
      // The macro declares a tag array with room for exactly two, laid out like SPropTagArray,
      // hence the cast below. Values return in the order of the tags: transport first, then name.
      SizedSPropTagArray(2, tags) = {2, {PR_CE_TRANSPORT_NAME, PR_DISPLAY_NAME}};
      ULONG count = 0;
      LPSPropValue values = nullptr;
      f.props =
          store->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &values);
      // The pointer decides and not the result, because a partial answer comes with a warning and
      // still has values to check and free.
      if (values) {
        EXPECT_EQ(count, 2u);
        if (count == 2u) {
          // A property that could not be read has the type PT_ERROR and an error code in its
          // value, so lpszW must not be followed.
          f.transport =
              PROP_TYPE(values[0].ulPropTag) == PT_ERROR ? u"(error)" : values[0].Value.lpszW;
          EXPECT_EQ(std::u16string(values[1].Value.lpszW), f.display);
        }
      }
      MAPIFreeBuffer(values);
      store->Release();
    }
    FreeProws(rows);
    out.push_back(f);
  }
  table->Release();
  session->Release();
  return out;
}

TEST_F(Messaging, TheStoresOfTheProfileWithTheirTransportsAndFailures) {
  // "POP3:Home" is listed under the part after the colon, and the other keys pick stores by that
  // name: Work does not open, Club opens but fails in GetProps, and Home lacks only its transport.
  Mail(
      "accounts=ActiveSync,SMS,POP3:Home,IMAP4:Work,Club\n"
      "fail_open=Work\nfail_props=Club\nno_transport=Home\n");
  std::vector<Found> stores = Walk();
  ASSERT_EQ(stores.size(), 5u);
  EXPECT_EQ(stores[0].display, u"ActiveSync");
  EXPECT_EQ(stores[0].transport, u"ActiveSync");
  EXPECT_EQ(stores[1].transport, u"SMS");
  EXPECT_EQ(stores[2].display, u"Home");
  // A warning is a success code: FAILED is false for it, and the display name still arrives.
  EXPECT_EQ(stores[2].props, MAPI_W_ERRORS_RETURNED);
  EXPECT_EQ(stores[2].transport, u"(error)");
  EXPECT_EQ(stores[3].display, u"Work");
  EXPECT_TRUE(FAILED(stores[3].open));
  EXPECT_TRUE(FAILED(stores[4].props));
  // Club returned no values at all, so the field stays empty instead of becoming "(error)".
  EXPECT_EQ(stores[4].transport, u"");
}

TEST_F(Messaging, AFreshDeviceHasActiveSyncAndSms) {
  std::vector<Found> stores = Walk();
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0].display, u"ActiveSync");
  EXPECT_EQ(stores[1].display, u"SMS");
}

TEST_F(Messaging, LogonAndTheTableFailWithTheInjectedResults) {
  Mail("logon_hresult=0x80040111\n");
  // Starts as a non-null value, so the check for null shows that the failed logon cleared it.
  LPMAPISESSION session = reinterpret_cast<LPMAPISESSION>(1);
  EXPECT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), MAPI_E_LOGON_FAILED);
  EXPECT_EQ(session, nullptr);
  Mail("table_hresult=2147500037\n");  // E_FAIL in decimal
  ASSERT_EQ(MAPILogonEx(0, nullptr, nullptr, 0, &session), S_OK);
  LPMAPITABLE table = nullptr;
  EXPECT_EQ(session->GetMsgStoresTable(MAPI_UNICODE, &table), E_FAIL);
  EXPECT_EQ(table, nullptr);
  LPMDB store = nullptr;
  BYTE junk[3] = {1, 2, 3};
  // The session still works after the table failed: it examines the entry id and refuses three
  // bytes that came from no row.
  EXPECT_EQ(session->OpenMsgStore(0, 3, reinterpret_cast<LPENTRYID>(junk), nullptr, 0, &store),
            MAPI_E_INVALID_ENTRYID);
  session->Release();
}

TEST_F(Messaging, ComposedMessagesGoToTheOutboxInOrder) {
  // The list ends with an empty string, so two zeros are needed: the one written here and the
  // literal's own.
  const WCHAR attachments[] = u"\\Storage Card\\w\\page.html?x=1\0";
  MAILCOMPOSEMSG mail{};
  mail.cbSize = sizeof mail;
  mail.dwFlags = MCF_ACCOUNT_IS_NAME;
  mail.pszAccount = u"Home";
  mail.pszSubject = u"Found with Mirevo: Caf\u00e9";
  mail.pszBody = u"Look:\r\nhttp://example.com/p";
  mail.cAttachments = 1;
  mail.pszAttachments = attachments;
  ASSERT_EQ(MailComposeMessage(&mail), S_OK);

  MAILCOMPOSEMSG sms{};
  sms.cbSize = sizeof sms;
  sms.dwFlags = MCF_ACCOUNT_IS_TRANSPORT;
  sms.pszAccount = u"SMS";
  sms.pszBody = u"Found with Mirevo";
  ASSERT_EQ(MailComposeMessage(&sms), S_OK);

  // Fields left null become empty lines, and the body follows a blank line with its \r\n kept. The
  // é of the subject is stored as UTF-8, C3 A9.
  EXPECT_EQ(Outbox("0001.txt"),
            "flags: 1\naccount: Home\nto: \ncc: \nbcc: \nsubject: Found with Mirevo: Caf\xC3\xA9\n"
            "attachment: \\Storage Card\\w\\page.html?x=1\n\nLook:\r\nhttp://example.com/p");
  EXPECT_EQ(Outbox("0002.txt"),
            "flags: 2\naccount: SMS\nto: \ncc: \nbcc: \nsubject: \n\nFound with Mirevo");

  // A short record, no account, or a failing composer: nothing is written.
  sms.cbSize = 8;
  EXPECT_EQ(MailComposeMessage(&sms), E_INVALIDARG);
  // Each fault is mended before the next is tried, so every refusal has a single cause.
  sms.cbSize = sizeof sms;
  sms.pszAccount = nullptr;
  EXPECT_EQ(MailComposeMessage(&sms), E_INVALIDARG);
  Mail("compose_hresult=0x80004005\n");
  sms.pszAccount = u"SMS";
  EXPECT_EQ(MailComposeMessage(&sms), E_FAIL);
  EXPECT_EQ(Outbox("0003.txt"), "(none)");
}

}  // namespace
