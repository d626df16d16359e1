// The base of the data-model records, and the reader/writer lock that any
// program can take on an object id.
//
// A lock is the named semaphore "MirevoObjectLock-%08lx" with 5 counts: a
// reader takes one, a writer all five. The first count is waited for 200 ms
// and every further count not at all, so a writer fails at once while a
// reader holds the object, and no attempt blocks longer than 200 ms. The
// token of a successful lock is the attempt's own open handle.
#pragma once

#include <string>

#include "ce/types.h"

class MirevoUserObject {
 public:
  static constexpr LONG kLockCounts = 5;
  static constexpr DWORD kFirstCountWaitMs = 200;

  MirevoUserObject(DWORD objectId, DWORD word);
  MirevoUserObject(const MirevoUserObject& other) = default;
  MirevoUserObject& operator=(const MirevoUserObject& other);
  virtual ~MirevoUserObject();

  // Writes the record to its store; the record classes define it.
  virtual void DoSave();

  DWORD GetId() const { return m_objectId; }
  void SetId(DWORD id) { m_objectId = id; }
  DWORD GetIndex() const;
  DWORD GetWord() const { return m_word; }

  // Null when the lock was not obtained; MVException 52 when the semaphore
  // cannot be created or opened.
  static HANDLE ReadLock(DWORD objectId);
  static HANDLE WriteLock(DWORD objectId);
  static HANDLE Lock(DWORD objectId, int counts);
  static void ReadUnlock(HANDLE token);
  static void WriteUnlock(HANDLE token);
  static void Unlock(HANDLE token, int counts);
  static const WCHAR* GetSemaphoreName(DWORD objectId, std::u16string& out);

 private:
  DWORD m_objectId;
  DWORD m_word;
};
