// Data protection: CryptProtectData and CryptUnprotectData.
//
// A protected blob opens only on the device that made it (its key lives in
// the device's state) and only unchanged: any altered byte, another device's
// key or other entropy makes CryptUnprotectData fail with NTE_BAD_DATA. The
// description travels inside the blob. Output buffers come from LocalAlloc;
// free them with LocalFree.
#pragma once

#include "ce/types.h"
#include "ce/winerror.h"

struct DATA_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;
using CRYPT_INTEGER_BLOB = DATA_BLOB;

struct CRYPTPROTECT_PROMPTSTRUCT {
  DWORD cbSize;
  DWORD dwPromptFlags;
  HWND hwndApp;
  LPCWSTR szPrompt;
};
using PCRYPTPROTECT_PROMPTSTRUCT = CRYPTPROTECT_PROMPTSTRUCT*;

// Flags are accepted; the device never prompts.
#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4
#define CRYPTPROTECT_CRED_SYNC 0x8
#define CRYPTPROTECT_AUDIT 0x10
#define CRYPTPROTECT_NO_RECOVERY 0x20
#define CRYPTPROTECT_VERIFY_PROTECTION 0x40

#define NTE_BAD_DATA (static_cast<DWORD>(0x80090005L))
#define NTE_BAD_KEYSET (static_cast<DWORD>(0x80090016L))

BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* entropy, PVOID reserved,
                      CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* dataOut);
// *description (when asked for) receives the stored description from
// LocalAlloc.
BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* entropy, PVOID reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* dataOut);
