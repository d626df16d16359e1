// The cooperative lock between the programs that sync content in-process.
//
// The sync lock ("SYNCLOCK") is held by at most one program at a time; the
// source locks ("STRANDLOCK") name the one content source a program has in
// use. Programs ask each other over their channels and answer from a
// reader thread. The sync lock is also a named mutex, taken before anyone
// is asked, so that two of the product's programs can never both hold it;
// the messages remain for the programs that only speak them.
#pragma once

#include <mutex>

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"
#include "sync/CProgramChannels.h"

class SyncLockListener;

class CSyncFlag : public CProgramChannels {
 public:
  static constexpr const WCHAR* kSyncLockKey = u"SYNCLOCK";
  static constexpr const WCHAR* kSourceLockKey = u"STRANDLOCK";
  static constexpr const WCHAR* kAsk = u"ASK";
  static constexpr const WCHAR* kTrue = u"TRUE";
  static constexpr const WCHAR* kFalse = u"FALSE";
  static constexpr const WCHAR* kLockMutexName = u"Mirevo_SyncLock_Mutex";

  // IsSyncLocked answers.
  static constexpr int kFree = 0;
  static constexpr int kHeldHere = 1;
  static constexpr int kHeldElsewhere = 2;

  static CSyncFlag* GetInstance();
  static void DestroyInstance();

  CSyncFlag();
  ~CSyncFlag() override;

  int IsSyncLocked();
  bool Lock();
  // With force the release is announced even when this program did not
  // hold the lock.
  bool Unlock(bool force);
  bool IsSourceLocked(const CeString& name);
  bool LockSource(const CeString& name);
  bool UnlockSource(const CeString& name);

  void AddListener(SyncLockListener* listener);
  // Once it returns, the listener is not called any more.
  void RemoveListener(SyncLockListener* listener);
  void NotifyLockStatus();
  void NotifyListeners(LONG state, SHORT reason);

 protected:
  void OnMessage(const CeString& message) override;

 private:
  // Holds the lock's mutex on a thread of its own, so that the thread that
  // releases the lock need not be the one that took it.
  class MutexHolder;

  CeString BuildMessage(const WCHAR* key, const WCHAR* value);
  bool IsHeld();
  bool IsMutexFree();

  CeString m_message;
  bool m_held = false;
  CeString m_source;
  SimpleArray<SyncLockListener*> m_listeners;
  std::mutex m_stateLock;               // the held flag, the source, the message
  std::recursive_mutex m_listenerLock;  // the listeners, also while they are called
  HANDLE m_lockMutex = nullptr;
  MutexHolder* m_holder = nullptr;
};
