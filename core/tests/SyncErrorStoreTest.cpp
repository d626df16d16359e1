/*
 * Checks the store that keeps sync results in the registry, and the two helpers that pack server
 * error codes and decide what a failed step leads to. An object's result goes into a subkey of its
 * own and the final result is kept apart from these, while StoreClear removes both. Setters report
 * failure by returning false, so the cases check their results as well as what can be read back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/SyncErrorStore.h"
#include "device/DeviceProfile.h"

namespace {

constexpr DWORD kWidgetA = MakeObjID(5, OBJKIND_WIDGET);
// The number 12 is above the 5 of kWidgetA, so the order of the two ids is known to the listing
// case.
constexpr DWORD kWidgetB = MakeObjID(12, OBJKIND_WIDGET);

TEST(SyncErrorStore, ObjectResultIsASubkeyNamedByTheId) {
  StoreSetObjResult(kWidgetA, 47, 32);
  // The subkey's name is the id in eight hex digits. Reading it through RegistryKey checks the
  // stored form without the store's own getters.
  RegistryKey entry(u"Software\\VeltraGroup\\Mirevo\\SyncResults\\08000005", HKEY_CURRENT_USER);
  DWORD code = 0;
  DWORD sysError = 0;
  ASSERT_TRUE(entry.GetDword(u"MVErr", &code));
  ASSERT_TRUE(entry.GetDword(u"SysErr", &sysError));
  EXPECT_EQ(code, 47u);
  EXPECT_EQ(sysError, 32u);
  EXPECT_EQ(StoreHasErrors(), 1);

  // A code of 0 takes the error away: the MVErr value is gone afterwards, not set to 0.
  StoreSetObjResult(kWidgetA, 0, 0);
  EXPECT_FALSE(entry.GetDword(u"MVErr", &code));
  EXPECT_EQ(StoreHasErrors(), 0);
}

TEST(SyncErrorStore, ErrorsAreListedInAscendingIdOrder) {
  // The records are written as B, A, user and must come back as A, B, user, so the order of
  // writing does not decide.
  StoreSetObjResult(kWidgetB, 71, 404);
  StoreSetObjResult(kWidgetA, 47, 32);
  StoreSetObjResult(OBJKIND_USER | 1, 85, 0);
  std::vector<SyncErrorRecord> errors;
  StoreGetErrors(errors);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].objectId, kWidgetA);
  EXPECT_EQ(errors[0].code, 47u);
  EXPECT_EQ(errors[1].objectId, kWidgetB);
  EXPECT_EQ(errors[1].sysError, 404u);
  EXPECT_EQ(errors[2].objectId, OBJKIND_USER | 1);
}

TEST(SyncErrorStore, FinalResultAndClearing) {
  // From an empty store, whatever an earlier test of the program left.
  RegistryKey(u"Software\\VeltraGroup\\Mirevo", HKEY_CURRENT_USER).DeleteTree();
  // The sevens show that a store without a final result sets the three outputs to 0 and does not
  // just leave them.
  DWORD out[3] = {7, 7, 7};
  EXPECT_EQ(StoreGetFinal(out), 0u);
  EXPECT_EQ(out[0] + out[1] + out[2], 0u);
  std::vector<SyncErrorRecord> errors;
  StoreGetErrors(errors);
  EXPECT_TRUE(errors.empty());

  // The second argument is what StoreGetFinal returns, and the id and the code come back in out[0]
  // and out[1]. 0xFFFFFFFF has to survive as an ordinary code.
  StoreSetFinal(kWidgetA, 3, 0xFFFFFFFF, 0xFFFFFFFF);
  // With a final result and an object result both present, StoreClear below has two kinds of entry
  // to remove.
  StoreSetObjResult(kWidgetB, 47, 1);
  EXPECT_EQ(StoreGetFinal(out), 3u);
  EXPECT_EQ(out[0], kWidgetA);
  EXPECT_EQ(out[1], 0xFFFFFFFFu);
  // A null output is allowed when just the result is wanted.
  EXPECT_EQ(StoreGetFinal(nullptr), 3u);

  StoreClear();
  EXPECT_EQ(StoreGetFinal(out), 0u);
  EXPECT_EQ(StoreHasErrors(), 0);
  std::vector<std::u16string> keys;
  RegistryKey(u"Software\\VeltraGroup\\Mirevo", HKEY_CURRENT_USER).EnumSubkeys(keys);
  EXPECT_TRUE(keys.empty());
}

// A store that cannot be written (a full device) is logged, not raised:
// whoever records a result goes on, and what was stored before stays.
TEST(SyncErrorStore, AStoreThatCannotBeWrittenIsNoFailureOfTheWriter) {
  StoreClear();
  ASSERT_TRUE(StoreSetFinal(kWidgetA, 1, 0, 0));
  ASSERT_TRUE(ce::device::SetProfileString("storage", "full", "1"));
  EXPECT_FALSE(StoreSetObjResult(kWidgetB, 47, 112));
  EXPECT_FALSE(StoreSetFinal(kWidgetB, 3, 46, 112));
  // Clearing needs to write too, so it fails on a full device and the final result stored before
  // must survive it.
  EXPECT_FALSE(StoreClear());
  ASSERT_TRUE(ce::device::SetProfileString("storage", "full", "0"));
  DWORD out[3] = {};
  EXPECT_EQ(StoreGetFinal(out), 1u);
  EXPECT_EQ(out[0], kWidgetA);
  // The refused result for kWidgetB must not leave a part of an entry that counts as an error.
  EXPECT_EQ(StoreHasErrors(), 0);
  EXPECT_TRUE(StoreClear());
}

TEST(SyncErrorStore, ServerCodesPackAndUnpack) {
  struct Case {
    const char* text;
    DWORD code;
    DWORD number;
    const char* formatted;
  };
  // Letters are packed one byte each with the last one lowest, so "ABC" is 0x41, 0x42, 0x43 and
  // gives 0x00414243. Their case is kept, as "ads" shows. In "ABCDE99" the E is dropped but 99 is
  // still found, and a text without digits gives the number 0.
  const Case cases[] = {
      {"ABC-12", 0x00414243, 12, "ABC-12"},
      {"WGT-1", 0x00574754, 1, "WGT-1"},
      {"LONG-7", 0x4C4F4E47, 7, "LONG-7"},
      {"ABCDE99", 0x41424344, 99, "ABCD-99"},  // at most four letters
      {"ads", 0x00616473, 0, "ads-0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starting from 1 shows that a number of 0 is really written.
    DWORD code = 1;
    DWORD number = 1;
    ParseServerErrorCode(c.text, &code, &number);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(number, c.number);
    std::string text;
    EXPECT_STREQ(FormatServerErrorCode(code, number, text), c.formatted);
  }
}

TEST(SyncErrorStore, ClassifiesFailedSteps) {
  struct Case {
    DWORD code;
    DWORD sysError;
    DWORD objectId;
    DWORD expected;
  };
  constexpr DWORD kSession = OBJKIND_SESSION | 1;
  constexpr DWORD kUser = OBJKIND_USER | 1;
  constexpr DWORD kPassword = OBJKIND_FORGOTTEN_PASSWORD | 1;
  DWORD server = 0;
  DWORD number = 0;
  // The letters of "usr-8" become the code, and its number 8 is passed below in the place of the
  // system error.
  ParseServerErrorCode("usr-8", &server, &number);
  // The object's kind can outweigh the code: 47 is recorded for a widget but ends the session for
  // an update check. With 71, a system error of 401 means sign-in for a widget or a user, but not
  // for the session itself. The server code ends the session for a forgotten password with number
  // 8, not with 9.
  const Case cases[] = {
      {71, 401, kWidgetA, kSyncErrorSignIn},
      {71, 500, kUser, kSyncErrorEndSession},
      {71, 401, kUser, kSyncErrorSignIn},
      {71, 401, kSession, kSyncErrorEndSession},  // the session rule comes first
      {47, 0, kWidgetA, kSyncErrorRecord},
      {86, 0, kWidgetA, kSyncErrorIgnore},
      {86, 0, kSession, kSyncErrorEndSession},
      {86, 0, kUser, kSyncErrorEndSession},
      {43, 0, kWidgetA, kSyncErrorEndSession},
      {77, 0, kWidgetA, kSyncErrorEndSession},
      {85, 0, kWidgetA, kSyncErrorNoAccount},
      {47, 0, OBJKIND_UPDATE_CHECK, kSyncErrorEndSession},
      {server, 8, kPassword, kSyncErrorEndSession},
      {server, 9, kPassword, kSyncErrorRecord},
      {47, 8, kPassword, kSyncErrorRecord},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifySyncError(c.code, c.sysError, c.objectId), c.expected)
        << c.code << " " << c.sysError << " " << std::hex << c.objectId;
  }
}

}  // namespace
