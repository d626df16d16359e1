// Base types of the device's API, with the widths the device uses.
//
// The device is 32-bit Windows CE: DWORD and LONG are 32 bits, wide text is
// UTF-16. Here WCHAR is char16_t so that UTF-16 files, queue blocks and
// string resources keep their exact bytes; window slots and message
// parameters stay pointer-sized because they carry pointers.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using LONG = std::int32_t;
using INT = int;
using SHORT = std::int16_t;
using BOOL = int;
using BOOLEAN = std::uint8_t;
using CHAR = char;
using WCHAR = char16_t;
using TCHAR = char16_t;
using HRESULT = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORDLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using LPARAM = std::intptr_t;
using WPARAM = std::uintptr_t;
using LRESULT = std::intptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using ATOM = std::uint16_t;
using COLORREF = DWORD;
using LCID = DWORD;
using REGSAM = DWORD;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;
using PLONG = LONG*;
using LPBOOL = BOOL*;
using LPWORD = WORD*;
using LPSTR = char*;
using LPCSTR = const char*;
using PSTR = char*;
using PCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPTSTR = WCHAR*;
using LPCTSTR = const WCHAR*;

// Handles are opaque pointers; every kind is a distinct type as on the device.
using HANDLE = void*;
using PHANDLE = HANDLE*;
using LPHANDLE = HANDLE*;
// Each name gets its own dummy struct, so passing an HWND where an HDC is wanted does not compile.
// Any of them still converts implicitly to HANDLE (void*), while the way back needs a cast.
#define CE_DECLARE_HANDLE(name) \
  struct name##__ {             \
    int unused;                 \
  };                            \
  using name = name##__*
CE_DECLARE_HANDLE(HINSTANCE);
CE_DECLARE_HANDLE(HKEY);
CE_DECLARE_HANDLE(HWND);
CE_DECLARE_HANDLE(HMENU);
CE_DECLARE_HANDLE(HDC);
CE_DECLARE_HANDLE(HICON);
CE_DECLARE_HANDLE(HACCEL);
CE_DECLARE_HANDLE(HRSRC);
using HMODULE = HINSTANCE;
using HLOCAL = HANDLE;
using HGLOBAL = HANDLE;
using HCURSOR = HICON;
using PHKEY = HKEY*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// All bits set at pointer width, hence the step through intptr_t. It is not null, so a plain null
// test does not catch it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
// Counted in WCHARs. PROCESSENTRY32W embeds a buffer of this length, so another value breaks its
// 564-byte check: 36 + 2 * 260 + 8.
#define MAX_PATH 260
#define INFINITE 0xFFFFFFFFu

#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV
#define IN
#define OUT
#define OPTIONAL
#define CONST const
#define VOID void

// Wide literals of the device are UTF-16: TEXT("x") and _T("x") are u"x".
#define CE_WIDEN2(x) u##x
#define CE_WIDEN(x) CE_WIDEN2(x)
// The extra macro level lets an argument expand before ## pastes the prefix: with NAME defined as
// "a", TEXT(NAME) gives u"a", but CE_WIDEN2(NAME) gives uNAME.
#define TEXT(x) CE_WIDEN2(x)
#define _T(x) CE_WIDEN2(x)
#define _TEXT(x) CE_WIDEN2(x)

// The first argument is the low byte: MAKEWORD(0x34, 0x12) is 0x1234. Both are cut to 8 bits
// first, so excess bits cannot spill over.
#define MAKEWORD(a, b) \
  (static_cast<WORD>((static_cast<BYTE>(a)) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
#define MAKELONG(a, b) \
  (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xffff))
// Takes bits 16 to 31 even of a 64-bit LPARAM. The result is unsigned, so a packed -1 reads as
// 65535 until cast to SHORT.
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xffff))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xff))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xff))

// Only the sign counts, so positive codes succeed too; the cast makes an unsigned 0x80004005
// negative.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
using PFILETIME = FILETIME*;
using LPFILETIME = FILETIME*;

// The day of week sits between month and day, which matters in positional initializers: {2024, 1,
// 1, 15} is Monday, 15 January 2024.
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
using PSYSTEMTIME = SYSTEMTIME*;
using LPSYSTEMTIME = SYSTEMTIME*;

struct POINT {
  LONG x;
  LONG y;
};
using LPPOINT = POINT*;
struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;
// By convention right and bottom lie just outside, so the width is right - left: 0 to 240 covers
// columns 0 to 239.
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};
// Joins the two halves of a FILETIME for 64-bit arithmetic: LowPart 0 and HighPart 1 read as
// QuadPart 4294967296. This order of halves relies on a little-endian host.
union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
