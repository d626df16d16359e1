// Resources: string tables, and any other typed data a module carries.
//
// Every program and shared library of the device has a resource table,
// filled from C++ while the module is initialised and keyed by its module
// handle. A module handle is the address at which the program or library
// is loaded, so GetModuleHandleW(NULL) is the program and a library that is
// loaded into it has a handle of its own.
//
// A program declares its resources in a source file of its own:
//
//   #include "ce/resources.h"
//
//   static const ce::resources::StringEntry kStrings[] = {
//       {1, u"MvInstall"},
//       {2, u"Field %s is not valid."},
//   };
//   CE_STRING_TABLE(kStrings);
//
//   static const unsigned char kLogo[] = {...};       // e.g. embedded at build time
//   CE_RESOURCE(RT_RCDATA, MAKEINTRESOURCEW(134), kLogo, sizeof kLogo);
//
// CE_STRING_TABLE and CE_RESOURCE register for the module whose code they are
// compiled into, before the module's ordinary static objects are built. So
// a table that a library should give to every program using it belongs in
// a source file compiled into each of those programs: list it with
// target_sources(<library> INTERFACE <file>) rather than in the library's
// own sources (a static library would leave out a file nothing refers to).
//
// Strings are stored as the device stores them: in blocks of 16 counted
// texts, block id / 16 + 1 of type RT_STRING, each text preceded by its
// length in a 16-bit word and not terminated. The data stays in place for
// the life of the process.
#pragma once

#include <cstddef>
#include <vector>

#include "ce/types.h"

#ifndef MAKEINTRESOURCEW
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#endif
#ifndef MAKEINTRESOURCE
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEW(i)
#endif
#ifndef IS_INTRESOURCE
#define IS_INTRESOURCE(r) ((reinterpret_cast<ULONG_PTR>(r) >> 16) == 0)
#endif

#ifndef RT_CURSOR
#define RT_CURSOR MAKEINTRESOURCEW(1)
#endif
#ifndef RT_BITMAP
#define RT_BITMAP MAKEINTRESOURCEW(2)
#endif
#ifndef RT_ICON
#define RT_ICON MAKEINTRESOURCEW(3)
#endif
#ifndef RT_MENU
#define RT_MENU MAKEINTRESOURCEW(4)
#endif
#ifndef RT_DIALOG
#define RT_DIALOG MAKEINTRESOURCEW(5)
#endif
#ifndef RT_STRING
#define RT_STRING MAKEINTRESOURCEW(6)
#endif
#ifndef RT_FONTDIR
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#endif
#ifndef RT_FONT
#define RT_FONT MAKEINTRESOURCEW(8)
#endif
#ifndef RT_ACCELERATOR
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#endif
#ifndef RT_RCDATA
#define RT_RCDATA MAKEINTRESOURCEW(10)
#endif
#ifndef RT_MESSAGETABLE
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#endif
#ifndef RT_GROUP_CURSOR
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#endif
#ifndef RT_GROUP_ICON
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#endif
#ifndef RT_VERSION
#define RT_VERSION MAKEINTRESOURCEW(16)
#endif
#ifndef RT_HTML
#define RT_HTML MAKEINTRESOURCEW(23)
#endif

// Null names the program. A name is matched against the file names of the
// program and its loaded libraries, without case and folder; ".dll" is
// assumed when it has no extension. Null and ERROR_MOD_NOT_FOUND otherwise.
HMODULE GetModuleHandleW(LPCWSTR moduleName);

// With a buffer: copies the text, cut to bufferMax - 1 units, terminates it
// and returns its length. With a null buffer (and bufferMax 0): returns the
// address of the text inside the table, whose length is the 16-bit word
// just before it; the result is pointer-sized for that reason. With a
// buffer and bufferMax 0: stores that address in *(LPCWSTR*)buffer and
// returns the length. A missing string gives 0 and ERROR_RESOURCE_NAME_NOT_FOUND.
INT_PTR LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax);

// A null module is the program. Names and types are MAKEINTRESOURCEW ids or
// texts (compared without case; "#12" is the id 12).
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HMODULE module, HRSRC resource);
BOOL FreeResource(HGLOBAL data);  // resources are never freed: FALSE

namespace ce::resources {

struct StringEntry {
  UINT id;
  const char16_t* text;
};

// Adds a resource to a module's table; a second one of the same type and
// name replaces the first for later lookups. `data` must stay valid for the
// life of the process (static data): the table refers to it.
void RegisterResource(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, size_t size);
// The same for bytes built at run time: the table keeps them.
void RegisterResource(HMODULE module, LPCWSTR type, LPCWSTR name, std::vector<BYTE> bytes);
// Adds strings to a module's string table (copied).
void RegisterStringTable(HMODULE module, const StringEntry* entries, size_t count);

// The program or library whose code or data holds `address`.
HMODULE ModuleOfAddress(const void* address);
// The program: GetModuleHandleW(NULL).
HMODULE ProgramModule();

struct StringTableRegistration {
  template <size_t N>
  StringTableRegistration(HMODULE module, const StringEntry (&entries)[N]) {
    RegisterStringTable(module, entries, N);
  }
};

struct ResourceRegistration {
  ResourceRegistration(HMODULE module, LPCWSTR type, LPCWSTR name, const void* data, size_t size) {
    RegisterResource(module, type, name, data, size);
  }
};

}  // namespace ce::resources

// One per source file that uses it, so each names the module it is in.
[[maybe_unused]] static constexpr char ce_resources_module_anchor = 0;
#define CE_CURRENT_MODULE() (::ce::resources::ModuleOfAddress(&ce_resources_module_anchor))

#define CE_RESOURCES_CONCAT2(a, b) a##b
#define CE_RESOURCES_CONCAT(a, b) CE_RESOURCES_CONCAT2(a, b)
// Registered before the module's ordinary static objects are built, so
// their constructors can already load strings.
#define CE_STRING_TABLE(entries)                                             \
  static const ::ce::resources::StringTableRegistration CE_RESOURCES_CONCAT( \
      ce_string_table_, __LINE__) __attribute__((init_priority(200))) {      \
    CE_CURRENT_MODULE(), entries                                             \
  }
#define CE_RESOURCE(type, name, data, size)                                                      \
  static const ::ce::resources::ResourceRegistration CE_RESOURCES_CONCAT(ce_resource_, __LINE__) \
      __attribute__((init_priority(200))) {                                                      \
    CE_CURRENT_MODULE(), type, name, data, size                                                  \
  }

// The high-resolution mark: a program drawn for the screen's real
// resolution says so with a resource of type "CEUX" named "HI_RES_AWARE"
// holding a nonzero 16-bit value. A program without it runs pixel-doubled
// on a screen of twice 96 dpi or more: it sees a screen half the size at 96
// dpi, and the display scales its picture up. Write CE_HI_RES_AWARE(); in a
// resource source of the program to declare it.
namespace ce::resources {
inline constexpr WORD kHiResAwareValue = 1;
}  // namespace ce::resources
#define CE_HI_RES_AWARE() \
  CE_RESOURCE(u"CEUX", u"HI_RES_AWARE", &::ce::resources::kHiResAwareValue, sizeof(WORD))
