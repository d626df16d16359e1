// The sync error store: the registry key SyncResults, where the sync service
// records the final result of its last session and one subkey per object
// that failed, and from which any program reads them back. Every operation
// holds the mutex Mirevo_SyncErrorStoreMutex for its whole sequence of
// registry accesses.
//
// Also here: the packing of a server error code text ("ABC-12") into an
// MVException code and back, and the rules that turn a failed sync step into
// what the sync service does next.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

constexpr const WCHAR* kSyncErrorStoreMutexName = u"Mirevo_SyncErrorStoreMutex";
constexpr DWORD kSyncErrorStoreWaitMs = 5000;
// Under the product key.
constexpr const WCHAR* kSyncErrorStoreKey = u"SyncResults";

// Codes the sync service records for an object without raising them.
constexpr DWORD kStoreCodeNonMVFailure = 42;  // a step failed with something else
constexpr DWORD kStoreCodeLocked = 79;        // the object could not be locked
constexpr DWORD kStoreCodeRetryLimit = 88;    // the request reached the retry limit

// What the sync service does with a failed step (ClassifySyncError).
constexpr DWORD kSyncErrorIgnore = 0;
constexpr DWORD kSyncErrorRecord = 1;  // record for the object, go on
constexpr DWORD kSyncErrorEndSession = 2;
constexpr DWORD kSyncErrorSignIn = 4;     // treated as a failed sign-in
constexpr DWORD kSyncErrorNoAccount = 5;  // treated as a failed sign-in

struct SyncErrorRecord {
  DWORD objectId;
  DWORD code;
  DWORD sysError;
};

// The writers answer false when the store cannot be written (a full store,
// its mutex not had): that is logged and raised to nobody, so that whoever
// records a result goes on with its work.
bool StoreClear();
// Code 0 removes the object's entry.
bool StoreSetObjResult(DWORD objectId, DWORD code, DWORD sysError);
bool StoreSetFinal(DWORD objectId, DWORD endReason, DWORD code, DWORD sysError);
// The end reason; out (when given) receives the object id, code and system
// error. Missing values read as 0.
DWORD StoreGetFinal(DWORD* out);
// Appends one record per failed object, in ascending object id.
void StoreGetErrors(std::vector<SyncErrorRecord>& out);
int StoreHasErrors();
// The process's handle of the store mutex, created on first use;
// MVException 52 when it cannot be created.
HANDLE GetStoreMutex();

// "ABC-12": up to four characters before the "-" packed big-endian into
// code (the first character in the highest byte used), 12 into number.
void ParseServerErrorCode(const char* text, DWORD* code, DWORD* number);
const char* FormatServerErrorCode(DWORD code, DWORD number, std::string& out);

DWORD ClassifySyncError(DWORD code, DWORD sysError, DWORD objectId);
