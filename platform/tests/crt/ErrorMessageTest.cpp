// The system's error texts as the product reads them: allocated, with the
// line end, and a length of 0 for codes without a text.
#include <gtest/gtest.h>

#include <string>

#include "ce/errormessage.h"
#include "ce/lasterror.h"
#include "ce/memory.h"

namespace {

// Checks the system texts from FormatMessageW, both allocated by the call and written to a
// caller's buffer, and the last error when it returns 0. SystemText asks for an allocated text,
// copies it, frees it with LocalFree and hands back the length, so its callers never hold the raw
// pointer. On a length of 0 it returns an empty string and frees nothing.
std::u16string SystemText(DWORD code, DWORD* length) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a pointer through its buffer argument, so
  // the address of text is passed under a cast.
  WCHAR* text = nullptr;
  *length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                           code, 0x800, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  if (!*length) return u"";
  std::u16string result(text);
  EXPECT_EQ(LocalFree(text), nullptr);
  return result;
}

TEST(ErrorMessage, EveryCodeTheLayerReportsHasATextEndingInALineEnd) {
  const DWORD codes[] = {2,     3,     5,     6,     32,         87,
                         122,   183,   234,   258,   1460,       12002,
                         12007, 12029, 12030, 12152, 0x80070005, static_cast<DWORD>(E_FAIL)};
  for (const DWORD code : codes) {
    DWORD length = 0;
    const std::u16string text = SystemText(code, &length);
    // Has to stop the test here: substr below would throw if the text were shorter than 2 units.
    ASSERT_GT(length, 2u) << code;
    EXPECT_EQ(text.size(), length);
    EXPECT_EQ(text.substr(text.size() - 2), u"\r\n") << code;
  }
  DWORD length = 0;
  EXPECT_EQ(SystemText(5, &length), u"Access is denied.\r\n");
  // The HRESULT form of error 5 gives the same text as the plain code.
  EXPECT_EQ(SystemText(0x80070005, &length), u"Access is denied.\r\n");
}

TEST(ErrorMessage, UnknownCodesGiveZeroAndALastError) {
  for (const DWORD code : {DWORD{9999}, DWORD{47}, DWORD{0x80041234}}) {
    SetLastError(0);
    // A start value other than 0 shows that the 0 comes from the call.
    DWORD length = 7;
    SystemText(code, &length);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
  }
}

TEST(ErrorMessage, CallersBufferAndWidth) {
  WCHAR buffer[64];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2,
                           0, buffer, 64, nullptr),
            44u);
  EXPECT_EQ(std::u16string(buffer), u"The system cannot find the file specified.\r\n");
  // With the width mask the closing line end is not kept: 44 - 2 = 42.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, 2,
                           0, buffer, 64, nullptr),
            42u);
  SetLastError(0);
  // The text has 44 units and the terminator needs one more, so this buffer is one short.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, buffer, 44, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0, nullptr, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Naming a language without texts fails; there is no fallback to the one that 0 selects.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 2, 0x407, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

}  // namespace
