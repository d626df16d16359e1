// The registry: keys and typed values under predefined roots, kept per device
// and shared by every process of it.
//
// Calls return the error code (ERROR_SUCCESS on success) and leave the last
// error alone. Each call is atomic: several processes may read and write at
// once. Key and value names compare without case and keep the case they were
// created with.
//
// Behaviour worth knowing:
// - Subkeys enumerate in ascending case-insensitive name order; values in the
//   order they were created (overwriting a value keeps its place).
// - A key handle names a path, not a stored key: when another process deletes
//   the key, calls through the handle fail with ERROR_KEY_DELETED; once the
//   key is created again, the handle reaches the new key.
// - RegDeleteKeyW removes the key with all its values and subkeys, as the
//   device does.
// - A subkey path may end in "\"; a leading "\" or an empty component gives
//   ERROR_BAD_PATHNAME.
// - The access mask and the options of the open and create calls are ignored.
// - Without a device (CE_DEVICE_ROOT unset) every call gives ERROR_NOT_READY.
#pragma once

#include "ce/types.h"
#include "ce/winerror.h"

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

// Value types
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11

// Dispositions of RegCreateKeyExW
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

// Options and access rights (accepted, not enforced)
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003F

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                     REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                     LPDWORD disposition);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegCloseKey(HKEY key);

// With data null and size given, only the size is reported. A buffer too
// small gives ERROR_MORE_DATA with the needed size in *size (and the type).
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
// Stores the bytes as given: a REG_SZ keeps its terminator when the size
// includes it.
LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// Name buffers: *nameLength holds the capacity in characters, terminator
// included; on success it becomes the name's length without the terminator.
// A name that does not fit gives ERROR_MORE_DATA with its length (without
// the terminator) in *nameLength. Past the last item: ERROR_NO_MORE_ITEMS.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                   LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                   LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize);

// Maximum name lengths are in characters without the terminator; the
// maximum data size in bytes. Keys have no class: it reads as empty.
LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                      LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                      LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                      LPDWORD securityDescriptorSize, PFILETIME lastWriteTime);

// Every call commits before it returns. A flush also writes the store's
// log into the store itself, so that no earlier form of an overwritten or
// deleted value is left in its files; it takes a few disk syncs. When
// another program is reading just then it answers ERROR_BUSY and the device
// finishes the flush as soon as that read has ended, whether or not the
// caller still runs.
LONG RegFlushKey(HKEY key);
