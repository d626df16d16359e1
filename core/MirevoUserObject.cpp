/*
 * Keeps the id and second word of a data-model record, and implements the lock that programs share
 * on an object id. ReadLock and WriteLock differ just in the number of counts they ask of Lock,
 * which hands back its open semaphore handle as the token. The token does not record how many
 * counts were taken, so a read lock has to be ended with ReadUnlock and a write lock with
 * WriteUnlock. The lock methods are static and use no record, so an id is enough to take a lock.
 */
#include "core/MirevoUserObject.h"

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"

MirevoUserObject::MirevoUserObject(DWORD objectId, DWORD word)
    : m_objectId(objectId), m_word(word) {}

MirevoUserObject& MirevoUserObject::operator=(const MirevoUserObject& other) {
  m_objectId = other.m_objectId;
  m_word = other.m_word;
  return *this;
}

MirevoUserObject::~MirevoUserObject() = default;

// Does nothing here, so a record class that does not override it saves nothing and reports no
// error.
void MirevoUserObject::DoSave() {}

// The kind bits are masked off: id 0x08000005, a widget, gives index 5.
DWORD MirevoUserObject::GetIndex() const { return GetObjIDIndex(m_objectId); }

// The whole id goes into the name, kind bits included, so objects of different kinds with the same
// index have separate locks. Id 0x08000005 gives "MirevoObjectLock-08000005".
const WCHAR* MirevoUserObject::GetSemaphoreName(DWORD objectId, std::u16string& out) {
  return FormatString(out, u"MirevoObjectLock-%08lx", objectId);
}

HANDLE MirevoUserObject::ReadLock(DWORD objectId) { return Lock(objectId, 1); }

HANDLE MirevoUserObject::WriteLock(DWORD objectId) { return Lock(objectId, kLockCounts); }

HANDLE MirevoUserObject::Lock(DWORD objectId, int counts) {
  Scoper scope("MirevoUserObject::Lock()");
  std::u16string name;
  GetSemaphoreName(objectId, name);
  // If the name already exists, this opens the existing semaphore and ignores both counts, so
  // counts held by others stay taken. Only the first opener sets it to 5 free counts.
  HANDLE semaphore = CreateSemaphoreW(nullptr, kLockCounts, kLockCounts, name.c_str());
  // Read before the trace below, which may change the last error.
  const DWORD createError = GetLastError();
  std::u16string line;
  TraceLog::Log(
      FormatString(line, u"S +%i MirevoUserObject::Lock(): Creating Semaphore with count %i.",
                   kLockCounts, kLockCounts),
      4);
  if (semaphore == nullptr) {
    TraceLog::LogException(u"MirevoUserObject::Lock() unable to create object semaphore",
                           MVERR_SYNC_OBJECT_CREATE, static_cast<LONG>(createError));
    throw MVException(MVERR_SYNC_OBJECT_CREATE, static_cast<LONG>(createError));
  }
  int taken = 0;
  // One wait takes one count, so a writer has to loop. With one reader active 4 counts are free:
  // the writer takes 4, its fifth wait returns at once without success, and taken stays at 4,
  // short of 5.
  while (taken < counts) {
    const DWORD result = WaitForSingleObject(semaphore, taken == 0 ? kFirstCountWaitMs : 0);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) break;
    ++taken;
  }
  if (taken == counts) return semaphore;
  // Closing a handle does not give back semaphore counts. Without this release, the counts of a
  // failed attempt would stay taken for as long as another program keeps the semaphore open.
  if (taken > 0) {
    ReleaseSemaphore(semaphore, taken, nullptr);
    TraceLog::Log(
        FormatString(line, u"S -%i MirevoUserObject::Lock(): Reducing Semaphore count by %i.",
                     taken, taken),
        4);
  }
  CloseHandle(semaphore);
  return nullptr;
}

void MirevoUserObject::ReadUnlock(HANDLE token) { Unlock(token, 1); }

void MirevoUserObject::WriteUnlock(HANDLE token) { Unlock(token, kLockCounts); }

void MirevoUserObject::Unlock(HANDLE token, int counts) {
  Scoper scope("MirevoUserObject::Unlock()");
  if (token != nullptr) ReleaseSemaphore(token, counts, nullptr);
  std::u16string line;
  TraceLog::Log(
      FormatString(line, u"S -%d MirevoUserObject::Unlock(): Reducing Semaphore count by %d.",
                   counts, counts),
      4);
  // Closed after the release, which still needs the handle. When the last handle anywhere is
  // closed the semaphore disappears, and the next Lock creates it again with all its counts free.
  if (token != nullptr) CloseHandle(token);
}
