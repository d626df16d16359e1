// Resource tables: counted strings as the product reads them, typed
// resources for the window layer, and one table per module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "ce/lasterror.h"
#include "ce/resources.h"
#include "resources/Modules.h"

// Built in a file linked before this one.
extern const std::u16string kLoadedEarly;

namespace {

// Ids 1 and 300 are also in the library's table with other texts, while 350 is here only; the
// module test needs both facts. 0xFFFF is the largest id that fits in 16 bits. The double and
// trailing spaces are part of the texts compared below.
const ce::resources::StringEntry kStrings[] = {
    {1, u"MvInstall"},
    {300, u"Mirevo"},
    {350, u"An unknown error occured.  Please try again."},
    {486, u"Mirevo was unable to read from your storage card. "},
    {489, u"Field %s is not valid. Please enter correct data."},
    {0xFFFF, u"last"},
};
CE_STRING_TABLE(kStrings);

const unsigned char kImage[] = {'G', 'I', 'F', '8', '9', 'a'};
// The type (2110) comes before the name (134) here, the reverse of the order FindResourceW takes
// them in.
CE_RESOURCE(MAKEINTRESOURCEW(2110), MAKEINTRESOURCEW(134), kImage, sizeof kImage);

// What the product does: the length is the word before the text.
std::u16string Counted(HMODULE module, UINT id) {
  // With a null buffer and no size the result is the address of the text itself, not a length, and
  // zero means the id has no text.
  const auto address = LoadStringW(module, id, nullptr, 0);
  if (!address) return u"<missing>";
  const auto* text = reinterpret_cast<const WCHAR*>(address);
  // The count word is the only bound used, so no terminator is needed: for id 300 it is 6 and
  // exactly "Mirevo" is copied.
  return std::u16string(text, reinterpret_cast<const WORD*>(text)[-1]);
}

TEST(StringResource, NullBufferGivesTheCountedText) {
  const HMODULE program = GetModuleHandleW(nullptr);
  EXPECT_EQ(Counted(program, 300), u"Mirevo");
  EXPECT_EQ(Counted(program, 350), u"An unknown error occured.  Please try again.");
  EXPECT_EQ(Counted(program, 486), u"Mirevo was unable to read from your storage card. ");
  EXPECT_EQ(Counted(program, 1), u"MvInstall");
  EXPECT_EQ(Counted(program, 0xFFFF), u"last");
  EXPECT_EQ(Counted(nullptr, 489), u"Field %s is not valid. Please enter correct data.");

  // Cleared first, so that the error checked below must come from the failed lookup.
  SetLastError(0);
  // 300 / 16 and 301 / 16 are both 18, so the block is found but its entry for 301 is empty.
  EXPECT_EQ(LoadStringW(program, 301, nullptr, 0), 0);  // same block, no text
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(LoadStringW(program, 7000, nullptr, 0), 0);  // no block
  EXPECT_EQ(LoadStringW(program, 0x10000, nullptr, 0), 0);
}

TEST(StringResource, BufferIsCutAndTerminated) {
  WCHAR buffer[8];
  EXPECT_EQ(LoadStringW(nullptr, 300, buffer, 8), 6);
  EXPECT_EQ(std::u16string(buffer), u"Mirevo");
  // A size of 8 leaves room for seven characters and the terminator; the result counts only the
  // characters.
  EXPECT_EQ(LoadStringW(nullptr, 350, buffer, 8), 7);
  EXPECT_EQ(std::u16string(buffer), u"An unkn");
  // A size of 1 holds the terminator alone, so even an id that exists gives 0.
  EXPECT_EQ(LoadStringW(nullptr, 300, buffer, 1), 0);
  EXPECT_EQ(buffer[0], 0);
  // A nonzero character is put in first, to prove that a failed load still empties the buffer.
  buffer[0] = u'x';
  EXPECT_EQ(LoadStringW(nullptr, 999, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);

  // With a real buffer but size 0, the call stores the text's address in the buffer and returns
  // the length, unlike the null buffer case, which returns the address.
  const WCHAR* address = nullptr;
  EXPECT_EQ(LoadStringW(nullptr, 300, reinterpret_cast<LPWSTR>(&address), 0), 6);
  EXPECT_EQ(std::u16string(address, 6), u"Mirevo");
}

// The early string is built before this file's static objects. Were the table registered only
// along with those, the load would have found nothing and the string would be empty.
TEST(StringResource, TablesAreInPlaceBeforeStaticObjectsAreBuilt) {
  EXPECT_EQ(kLoadedEarly, u"Mirevo");
}

TEST(StringResource, BlocksAreTheDevicesFormat) {
  // Blocks hold 16 ids and are numbered from 1: 300 / 16 + 1 is 19.
  const HRSRC block = FindResourceW(nullptr, MAKEINTRESOURCEW(300 / 16 + 1), RT_STRING);
  ASSERT_NE(block, nullptr);
  const auto* words = static_cast<const WORD*>(LockResource(LoadResource(nullptr, block)));
  // Ids 288..303: only 300 has a text.
  std::u16string lengths;
  const WORD* p = words;
  for (int i = 0; i < 16; ++i) {
    lengths += static_cast<char16_t>(*p);
    // Each entry is a length word and then that many characters, with no terminator; an empty
    // entry is a lone zero. The step is 7 words for id 300 and 1 for the others.
    p += 1 + *p;
  }
  // The 6 stands at index 12, which is 300 - 288.
  EXPECT_EQ(lengths, (std::u16string{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0}));
  EXPECT_EQ(SizeofResource(nullptr, block), 2 * (16 + 6));
}

TEST(StringResource, LaterRegistrationsAddToATableAndKeepEarlierAddresses) {
  // A made-up handle is enough as the key of a table; other tests use different numbers so that
  // their entries stay apart.
  const HMODULE module = reinterpret_cast<HMODULE>(0x5000);
  const ce::resources::StringEntry first[] = {{20, u"twenty"}, {21, u"old"}};
  ce::resources::RegisterStringTable(module, first, 2);
  const auto* before = reinterpret_cast<const WCHAR*>(LoadStringW(module, 20, nullptr, 0));
  // Ids 20 to 22 all fall in block 2, so this registration must merge into a block that exists: 21
  // is replaced, 22 is added and 20 is kept.
  const ce::resources::StringEntry second[] = {{21, u"new"}, {22, u"twenty-two"}};
  ce::resources::RegisterStringTable(module, second, 2);
  EXPECT_EQ(Counted(module, 20), u"twenty");
  EXPECT_EQ(Counted(module, 21), u"new");
  EXPECT_EQ(Counted(module, 22), u"twenty-two");
  EXPECT_EQ(std::u16string(before, 6), u"twenty");  // still readable
  EXPECT_EQ(Counted(GetModuleHandleW(nullptr), 20), u"<missing>");
}

TEST(TypedResource, FoundByNumberOrNameWithoutCase) {
  const HRSRC image = FindResourceW(nullptr, MAKEINTRESOURCEW(134), MAKEINTRESOURCEW(2110));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(SizeofResource(nullptr, image), sizeof kImage);
  // The address is that of the registered array, not of a copy, so such data must live as long as
  // the table can be asked for it.
  EXPECT_EQ(LockResource(LoadResource(nullptr, image)), kImage);
  // A name written as "#" and decimal digits means the same as the number.
  EXPECT_EQ(FindResourceW(nullptr, u"#134", u"#2110"), image);

  const HMODULE module = reinterpret_cast<HMODULE>(0x6000);
  static const char kData[] = "<dialog/>";
  ce::resources::RegisterResource(module, RT_DIALOG, u"Login", kData, sizeof kData);
  EXPECT_NE(FindResourceW(module, u"LOGIN", RT_DIALOG), nullptr);
  EXPECT_NE(FindResourceW(module, u"login", MAKEINTRESOURCEW(5)), nullptr);

  SetLastError(0);
  EXPECT_EQ(FindResourceW(module, u"Other", RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  // The module has a dialog but no menu, so the type is reported missing; above, the type was
  // there and only the name was not.
  EXPECT_EQ(FindResourceW(module, u"Login", RT_MENU), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(0x7000), u"Login", RT_DIALOG), nullptr);
  EXPECT_EQ(FindResourceW(module, nullptr, RT_DIALOG), nullptr);
  EXPECT_EQ(LoadResource(module, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(module, nullptr), 0u);

  const HMODULE menus = reinterpret_cast<HMODULE>(0x6100);
  // Bytes built at run time stay with the table; a new registration
  // replaces the old one for later lookups only.
  ce::resources::RegisterResource(menus, RT_MENU, MAKEINTRESOURCEW(120),
                                  std::vector<BYTE>{1, 2, 3});
  const HRSRC menu = FindResourceW(menus, MAKEINTRESOURCEW(120), RT_MENU);
  ce::resources::RegisterResource(menus, RT_MENU, MAKEINTRESOURCEW(120), std::vector<BYTE>{9});
  EXPECT_EQ(SizeofResource(menus, menu), 3u);
  // The handle found before the second registration still leads to the first three bytes, while a
  // fresh lookup gets the one new byte.
  EXPECT_EQ(static_cast<const BYTE*>(LoadResource(menus, menu))[2], 3);
  EXPECT_EQ(SizeofResource(menus, FindResourceW(menus, MAKEINTRESOURCEW(120), RT_MENU)), 1u);
}

TEST(Module, ALibraryHasItsOwnHandleAndTable) {
  void* library = dlopen(TEST_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  // The library has to be asked from inside, because CE_CURRENT_MODULE gives the module whose code
  // uses it: here it gives the program.
  const auto moduleOf = reinterpret_cast<HMODULE (*)()>(dlsym(library, "TestLibraryModule"));
  ASSERT_NE(moduleOf, nullptr);
  const HMODULE own = moduleOf();
  const HMODULE program = GetModuleHandleW(nullptr);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, program);
  EXPECT_EQ(CE_CURRENT_MODULE(), program);

  EXPECT_EQ(ce::resources::ModuleOfLibrary(library), own);
  EXPECT_EQ(ce::resources::ModuleHostPath(own), TEST_LIBRARY_PATH);
  EXPECT_NE(ce::resources::ModuleHostPath(program).find("platform_resources_tests"),
            std::string::npos);
  EXPECT_EQ(ce::resources::ModuleHostPath(reinterpret_cast<HMODULE>(0x5000)), "");

  // Case, a leading directory and a missing ".dll" make no difference to the match.
  EXPECT_EQ(GetModuleHandleW(u"TestSetup.dll"), own);
  EXPECT_EQ(GetModuleHandleW(u"testsetup"), own);
  EXPECT_EQ(GetModuleHandleW(u"\\Windows\\TESTSETUP.DLL"), own);
  EXPECT_EQ(GetModuleHandleW(u"platform_resources_tests"), nullptr);  // ".dll" assumed
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(u"Missing.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  EXPECT_EQ(Counted(own, 1), u"Library one");
  EXPECT_EQ(Counted(own, 300), u"Library 300");
  EXPECT_EQ(Counted(program, 300), u"Mirevo");
  // A text missing from the library's table is not looked for in the program's, which does have
  // 350.
  EXPECT_EQ(Counted(own, 350), u"<missing>");
}

}  // namespace
