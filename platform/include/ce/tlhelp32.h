// Tool help: snapshots of the device's running programs.
//
// Only programs of this device are listed (those started through the
// layer, or that registered with it), each by the file name of its device
// image ("MvSyncSvc.exe"). Only TH32CS_SNAPPROCESS gives entries.
#pragma once

#include "ce/handleapi.h"
#include "ce/types.h"

#define TH32CS_SNAPHEAPLIST 0x00000001
#define TH32CS_SNAPPROCESS 0x00000002
#define TH32CS_SNAPTHREAD 0x00000004
#define TH32CS_SNAPMODULE 0x00000008
#define TH32CS_SNAPALL \
  (TH32CS_SNAPHEAPLIST | TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD | TH32CS_SNAPMODULE)
#define TH32CS_GETALLMODS 0x80000000
#define TH32CS_SNAPNOHEAPS 0x40000000

// The device's 32-bit layout: 564 bytes.
struct PROCESSENTRY32W {
  DWORD dwSize;
  DWORD cntUsage;
  DWORD th32ProcessID;
  DWORD th32DefaultHeapID;
  DWORD th32ModuleID;
  DWORD cntThreads;
  DWORD th32ParentProcessID;
  LONG pcPriClassBase;
  DWORD dwFlags;
  WCHAR szExeFile[MAX_PATH];
  DWORD th32MemoryBase;
  DWORD th32AccessKey;
};
static_assert(sizeof(PROCESSENTRY32W) == 564);
using PROCESSENTRY32 = PROCESSENTRY32W;
using LPPROCESSENTRY32W = PROCESSENTRY32W*;
using LPPROCESSENTRY32 = PROCESSENTRY32W*;
using PPROCESSENTRY32 = PROCESSENTRY32W*;

// INVALID_HANDLE_VALUE on failure.
HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
// FALSE with ERROR_NO_MORE_FILES past the last entry, ERROR_INVALID_PARAMETER
// when dwSize is below 564.
BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry);
BOOL CloseToolhelp32Snapshot(HANDLE snapshot);

#define Process32First Process32FirstW
#define Process32Next Process32NextW
