// What crosses the boundary between the sync service and its clients: the
// names of the shared objects, the command words with the service's numbers
// for them, the status words of the replies, and the message limits. Both
// sides build and read their texts from these.
#pragma once

#include <string>

#include "ce/types.h"

namespace sync_protocol {

// Held by the service for its whole life: a client that can take it knows
// that no service runs.
constexpr const WCHAR* kServiceMutexName = u"Mirevo_SyncProcessMutex";
// Held by the service while a sync runs.
constexpr const WCHAR* kIsSyncingMutexName = u"Mirevo_IsSyncing_Mutex";
// Set by a service once it holds kServiceMutexName and reads its command
// queue, so that a client that started it sees it at once instead of at its
// next probe of the mutex.
constexpr const WCHAR* kServiceReadyEventName = u"Mirevo_SyncServiceReady";
// Written by every client, read by the service.
constexpr const WCHAR* kCommandQueueName = u"Mirevo_SyncProcessIncomingQueue";
// Followed by "<process id>-<client object>" in lower-case hex: one reply
// queue per client object, created and read by that client.
constexpr const WCHAR* kReplyQueuePrefix = u"Mirevo_SyncLibResponseQueue-";
// The OR of the client ids with requests pending, a DWORD under the
// product key, written by the service while it syncs.
constexpr const WCHAR* kSyncingClientsValue = u"SyncingClients";
constexpr const WCHAR* kServiceProgram = u"MvSyncSvc.exe";

// Both queues carry 8-bit texts of at most this many bytes, terminator
// included.
constexpr DWORD kMaxMessageBytes = 256;

// Client ids: one bit per kind of client.
constexpr DWORD kMainProgramClient = 1;
constexpr DWORD kInstallerClient = 4;  // also the card launcher

// The command words and the service's numbers for them.
enum Command : int {
  kSync = 1,
  kIsSyncing = 2,
  kStop = 3,
  kRegQueue = 4,
  kCloseQueue = 5,
  kExit = 6,
};
constexpr const char* kSyncWord = "Sync";
constexpr const char* kIsSyncingWord = "IsSyncing";
constexpr const char* kStopWord = "Stop";
constexpr const char* kRegQueueWord = "RegQueue";
constexpr const char* kCloseQueueWord = "CloseQueue";
constexpr const char* kExitWord = "Exit";

// The service's number for a command word, 0 for any other text.
int CommandFromWord(const char* word);

// Element names of both messages.
constexpr const char* kCommandElement = "cmd";
constexpr const char* kObjIdElement = "objid";
constexpr const char* kReplyQueueElement = "rspqueue";
constexpr const char* kClientIdElement = "clientid";
constexpr const char* kReplyElement = "rsp";
constexpr const char* kStatusElement = "status";
constexpr const char* kInitObjElement = "initobj";
constexpr const char* kPctDoneElement = "pctdone";
constexpr const char* kPctAllElement = "pctall";
constexpr const char* kMvErrorElement = "mverr";
constexpr const char* kSysErrorElement = "syserr";

// Reply kinds.
constexpr const char* kAckKind = "Ack";
constexpr const char* kProgressKind = "Progress";

// Status words and the numbers a client hands to its listener.
enum Status : LONG {
  kStatusSyncing = 0,
  kStatusSuccess = 1,
  kStatusFailure = 2,
  kStatusCanceled = 4,
  kStatusUnknown = 5,  // missing, or any other text
};
constexpr const char* kSyncingWord = "Syncing";
constexpr const char* kSuccessWord = "Success";
constexpr const char* kFailureWord = "Failure";
constexpr const char* kCanceledWord = "Canceled";

// Exact, case-sensitive lookup; null gives kStatusUnknown.
LONG StatusFromWord(const char* word);

}  // namespace sync_protocol

namespace sync_protocol {

// The command text: "<cmd>Word<objid>0x..</objid><rspqueue>..</rspqueue>
// <clientid>..</clientid></cmd>" without white space; the queue name is
// written as it stands (8-bit).
std::string BuildCommand(const char* word, DWORD objId, const char* replyQueue, DWORD clientId);

// Reads an object id written "0x" followed by one to eight hexadecimal
// digits and nothing else; false, leaving id unchanged, for any other text.
bool ParseObjId(const char* text, DWORD* id);
// Reads a client id written as one to eight hexadecimal digits.
bool ParseClientId(const char* text, DWORD* id);
// A decimal number as the replies write it: optional blanks and sign, then
// digits; what follows them is ignored. A text without digits reads as 0,
// and values beyond 32 bits are held at the nearest limit.
LONG ParseDecimal(const char* text);

}  // namespace sync_protocol
