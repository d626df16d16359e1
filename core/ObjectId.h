// Object ids: one 32-bit id names a data-model record, a sync request, a
// progress report, an entry of the sync error store and a cross-process lock.
// The top 13 bits give the kind (one bit each), the low 19 bits the number.
#pragma once

#include "ce/types.h"

constexpr DWORD kObjIdIndexMask = 0x0007FFFF;
constexpr DWORD kObjIdKindMask = 0xFFF80000;

constexpr DWORD OBJKIND_USER = 0x80000000;
constexpr DWORD OBJKIND_PROFILE = 0x40000000;
constexpr DWORD OBJKIND_SUBSCRIPTION = 0x20000000;
constexpr DWORD OBJKIND_CATEGORY = 0x10000000;
constexpr DWORD OBJKIND_WIDGET = 0x08000000;
constexpr DWORD OBJKIND_WIDGET_CATALOGUE = 0x04000000;
constexpr DWORD OBJKIND_SESSION = 0x02000000;
constexpr DWORD OBJKIND_USAGE_LOG = 0x01000000;
constexpr DWORD OBJKIND_ADS = 0x00800000;
constexpr DWORD OBJKIND_FORGOTTEN_PASSWORD = 0x00400000;
constexpr DWORD OBJKIND_WIDGET_CONTENT = 0x00200000;
constexpr DWORD OBJKIND_UPDATE_DOWNLOAD = 0x00100000;
constexpr DWORD OBJKIND_UPDATE_CHECK = 0x00080000;

// Whole-id values with a meaning of their own.
constexpr DWORD OBJID_EVERYTHING = 0;                   // sync all
constexpr DWORD OBJID_REMOVE_REPLY_QUEUE = 0xFFFFFFFF;  // drop a client's reply queue

constexpr DWORD MakeObjID(DWORD index, DWORD kind) {
  return (kind & kObjIdKindMask) | (index & kObjIdIndexMask);
}
constexpr DWORD GetObjIDIndex(DWORD id) { return id & kObjIdIndexMask; }
constexpr DWORD GetObjectKind(DWORD id) { return id & kObjIdKindMask; }
