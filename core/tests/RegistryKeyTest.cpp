/*
 * Runs a registry key wrapper against HKEY_CURRENT_USER and checks stored values, error codes and
 * trace text. The fixture gives a case its own object on one test key, and Raised turns a thrown
 * MVException into a pair that can be compared. Two families of calls are set against one another:
 * GetString and GetDword return false for a missing key or value, while ReadString raises
 * MVERR_REG_OPEN or MVERR_REG_READ. Where the stored form matters, the cases use the raw registry
 * calls beside the wrapper.
 */
#include "core/RegistryKey.h"

#include <gtest/gtest.h>

#include "TestDevice.h"
#include "ce/windows.h"
#include "core/MVException.h"

namespace {

constexpr const WCHAR* kTestKey = u"Software\\VeltraGroup\\Mirevo\\Test\\";

class RegistryKeyTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The result is not looked at, because a case may have removed the key itself, as
    // DeleteTreeRemovesEveryLevel does.
    RegDeleteKeyW(HKEY_CURRENT_USER, u"Software\\VeltraGroup\\Mirevo\\Test");
  }

  // The code and system error of what call raises.
  template <class Call>
  static std::pair<DWORD, LONG> Raised(Call call) {
    // An exception of another type passes through and fails the case. The pair {0, 0} means that
    // nothing was raised.
    try {
      call();
    } catch (const MVException& e) {
      return {e.GetCode(), e.GetSysError()};
    }
    return {0, 0};
  }

  // Building the object needs no existing key. The first write creates it, which
  // HoldsNoHandleBetweenCalls relies on.
  RegistryKey m_key{kTestKey, HKEY_CURRENT_USER};
};

TEST_F(RegistryKeyTest, StringsOfAnyLength) {
  // 2000 units is far beyond the 511 that ReadString still reads in a later case, so GetString
  // must not share that limit.
  const std::u16string long_(2000, u'v');
  m_key.SetString(u"Long", long_.c_str());
  m_key.SetString(u"Empty", u"");
  std::u16string out;
  EXPECT_TRUE(m_key.GetString(u"Long", out));
  EXPECT_EQ(out, long_);
  EXPECT_TRUE(m_key.GetString(u"Empty", out));
  EXPECT_EQ(out, u"");

  // Stored with its terminator: (length + 1) * 2 bytes.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kTestKey, 0, 0, &key), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD size = 0;
  // A null data pointer asks for the type and size alone. For 2000 units the size is (2000 + 1) *
  // 2 = 4002 bytes.
  RegQueryValueExW(key, u"Long", nullptr, &type, nullptr, &size);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 4002u);
}

TEST_F(RegistryKeyTest, MissingKeysAndValuesAreNotFailures) {
  RegistryKey missing(u"Software\\VeltraGroup\\Mirevo\\Test\\Nowhere\\", HKEY_CURRENT_USER);
  // The text is a marker: a failed GetString has to leave the output as it was, for a missing key
  // and for a missing value.
  std::u16string out = u"unchanged";
  DWORD value = 0;
  EXPECT_FALSE(missing.GetString(u"X", out));
  EXPECT_FALSE(missing.GetDword(u"X", &value));
  std::vector<std::u16string> names;
  missing.EnumSubkeys(names);
  missing.EnumValues(names);
  EXPECT_TRUE(names.empty());
  EXPECT_NO_THROW(missing.DeleteTree());

  m_key.SetDword(u"Present", 3);
  EXPECT_FALSE(m_key.GetString(u"Absent", out));
  EXPECT_FALSE(m_key.GetDword(u"Absent", &value));
  EXPECT_EQ(out, u"unchanged");
  EXPECT_EQ(value, 0u);
  // Opening a key that does not exist gives null here instead of an exception.
  EXPECT_EQ(missing.Open(false), nullptr);
}

TEST_F(RegistryKeyTest, Dwords) {
  m_key.SetDword(u"Level", 4);
  // The largest DWORD is a plain value and must not be mistaken for a sign of failure.
  m_key.SetDword(u"Max", 0xFFFFFFFF);
  DWORD value = 0;
  EXPECT_TRUE(m_key.GetDword(u"Level", &value));
  EXPECT_EQ(value, 4u);
  EXPECT_TRUE(m_key.GetDword(u"Max", &value));
  EXPECT_EQ(value, 0xFFFFFFFFu);

  // The type is not checked, but a value longer than 4 bytes is a failure.
  m_key.SetString(u"Text", u"abc");
  // "abc" is stored as (3 + 1) * 2 = 8 bytes, which do not fit the 4 bytes of a DWORD, so the
  // query ends in ERROR_MORE_DATA.
  EXPECT_EQ(Raised([&] { m_key.GetDword(u"Text", &value); }),
            std::make_pair(MVERR_REG_READ, static_cast<LONG>(ERROR_MORE_DATA)));
}

TEST_F(RegistryKeyTest, UntracedFormsFailOnMissingValues) {
  m_key.WriteString(u"Short", u"hello");
  RegValue read = m_key.ReadString(u"Short");
  EXPECT_EQ(std::u16string(read.GetName()), u"Short");
  EXPECT_EQ(std::u16string(read.GetData()), u"hello");

  // 511 units and the terminator make 512 units, or 1024 bytes, and still read back whole. The 600
  // units below can be written but not read by ReadString.
  const std::u16string fits(511, u'f');
  m_key.WriteString(u"Fits", fits.c_str());
  EXPECT_EQ(std::u16string(m_key.ReadString(u"Fits").GetData()), fits);

  const std::u16string tooLong(600, u't');
  m_key.WriteString(u"TooLong", tooLong.c_str());
  EXPECT_EQ(Raised([&] { m_key.ReadString(u"TooLong"); }).first, MVERR_REG_READ);
  EXPECT_EQ(Raised([&] { m_key.ReadString(u"Absent"); }),
            std::make_pair(MVERR_REG_READ, static_cast<LONG>(ERROR_FILE_NOT_FOUND)));
  RegistryKey missing(u"Software\\VeltraGroup\\Mirevo\\Test\\Nowhere", HKEY_CURRENT_USER);
  // The system error is the same as for the absent value above. The code tells the two apart:
  // MVERR_REG_READ when the key exists, MVERR_REG_OPEN when it does not.
  EXPECT_EQ(Raised([&] { missing.ReadString(u"X"); }),
            std::make_pair(MVERR_REG_OPEN, static_cast<LONG>(ERROR_FILE_NOT_FOUND)));
}

TEST_F(RegistryKeyTest, WritesAndOpensReportTheRegistryResult) {
  coretest::EnableTrace(1);
  // Old logs go first, since the trace lines are later compared as a whole list.
  coretest::RemoveLogs();
  RegistryKey bad(u"\\Leading\\Separator", HKEY_CURRENT_USER);
  EXPECT_EQ(Raised([&] { bad.SetString(u"X", u"y"); }),
            std::make_pair(MVERR_REG_OPEN, static_cast<LONG>(ERROR_BAD_PATHNAME)));
  EXPECT_EQ(Raised([&] { bad.WriteString(u"X", u"y"); }),
            std::make_pair(MVERR_REG_OPEN, static_cast<LONG>(ERROR_BAD_PATHNAME)));
  std::u16string out;
  EXPECT_EQ(Raised([&] { bad.GetString(u"X", out); }),
            std::make_pair(MVERR_REG_OPEN, static_cast<LONG>(ERROR_BAD_PATHNAME)));
  // The traced form names the key; the untraced WriteString writes nothing.
  const std::vector<std::string> expected = {
      "Error opening registry key [\\Leading\\Separator] for writing (error 161)",
      "Error opening registry key [\\Leading\\Separator] for reading (error 161)"};
  // Three calls raise, yet two lines are expected, in the order of SetString and GetString.
  EXPECT_EQ(coretest::TraceTexts(), expected);
  coretest::EnableTrace(0);
}

TEST_F(RegistryKeyTest, EnumerationOrders) {
  for (const WCHAR* name : {u"Zeta", u"alpha", u"Mid"}) {
    std::u16string path;
    // GetSubkeyPath fills path and returns its text, so it can stand in the constructor's
    // argument. The write then creates the subkey.
    RegistryKey(m_key.GetSubkeyPath(name, path), HKEY_CURRENT_USER).SetDword(u"v", 1);
  }
  for (const WCHAR* name : {u"second", u"first", u"third"}) m_key.SetDword(name, 1);
  std::vector<std::u16string> subkeys;
  m_key.EnumSubkeys(subkeys);
  // The order ignores case. By plain code units "Mid" (M is 0x4D) would come before "alpha" (a is
  // 0x61).
  EXPECT_EQ(subkeys, (std::vector<std::u16string>{u"alpha", u"Mid", u"Zeta"}));
  std::vector<std::u16string> values;
  m_key.EnumValues(values);
  // Values come in the order they were written, unlike subkeys.
  EXPECT_EQ(values, (std::vector<std::u16string>{u"second", u"first", u"third"}));
}

TEST_F(RegistryKeyTest, DeleteTreeRemovesEveryLevel) {
  std::u16string child;
  std::u16string grandchild;
  m_key.GetSubkeyPath(u"Child", child);
  RegistryKey(child.c_str(), HKEY_CURRENT_USER).SetDword(u"a", 1);
  // The grandchild's path is built from the child's, so the tree has three levels, with a value on
  // each.
  RegistryKey(RegistryKey(child.c_str(), HKEY_CURRENT_USER).GetSubkeyPath(u"Grand", grandchild),
              HKEY_CURRENT_USER)
      .SetString(u"b", u"x");
  m_key.SetDword(u"top", 1);
  m_key.DeleteTree();
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kTestKey, 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_NO_THROW(m_key.DeleteTree());
}

TEST_F(RegistryKeyTest, SubkeyPaths) {
  struct Case {
    const char16_t* path;
    const char16_t* name;
    const char16_t* expected;
  };
  // A separator of either kind at the end of the path is kept and not doubled, so "A\B/" and "C"
  // give "A\B/C". One at the start of the name is not doubled either.
  const Case cases[] = {
      {u"A\\B", u"C", u"A\\B\\C"},
      {u"A\\B\\", u"C", u"A\\B\\C"},
      {u"A\\B/", u"C", u"A\\B/C"},
      {u"A\\B", u"\\C", u"A\\B\\C"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    EXPECT_EQ(std::u16string(RegistryKey(c.path, HKEY_CURRENT_USER).GetSubkeyPath(c.name, out)),
              c.expected);
  }
}

TEST_F(RegistryKeyTest, HoldsNoHandleBetweenCalls) {
  m_key.SetDword(u"Before", 1);
  // Another program removes the key between two calls on the same object.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, kTestKey), ERROR_SUCCESS);
  // A handle kept from the first write would now refer to a deleted key. The write has to open the
  // path again and create it, and the loss of "Before" shows that the key is new.
  EXPECT_NO_THROW(m_key.SetDword(u"After", 2));
  DWORD value = 0;
  EXPECT_FALSE(m_key.GetDword(u"Before", &value));
  EXPECT_TRUE(m_key.GetDword(u"After", &value));
  EXPECT_EQ(value, 2u);
}

TEST(RegValue, BoundedCopies) {
  const std::u16string name(300, u'n');
  const std::u16string data(1500, u'd');
  RegValue value(name.c_str(), data.c_str());
  // Name and data are cut to 255 and 1023 units, which leaves room for a terminator in 256 and
  // 1024. Longer input is shortened without an error.
  EXPECT_EQ(std::u16string(value.GetName()), name.substr(0, 255));
  EXPECT_EQ(std::u16string(value.GetData()), data.substr(0, 1023));
  RegValue copy(value);
  EXPECT_EQ(std::u16string(copy.GetName()).size(), 255u);
  RegValue empty;
  EXPECT_EQ(std::u16string(empty.GetName()), u"");
}

}  // namespace
