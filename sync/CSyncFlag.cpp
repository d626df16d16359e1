/*
 * Decides whether this program may sync and tells the others, by combining a named mutex with
 * questions sent over the program channels. Lock takes the mutex through a MutexHolder, asks the
 * other programs, and only then sets the held flag, calls the listeners and announces the change;
 * Unlock undoes this. The reader thread enters through OnMessage, which answers questions from the
 * same held flag and source name that the local calls change. m_stateLock guards that state and is
 * not recursive, so it is let go before messages are built or listeners called.
 */
#include "sync/CSyncFlag.h"

#include <condition_variable>
#include <vector>

#include "ce/windows.h"
#include "core/MutexLocker.h"
#include "sync/SyncLockListener.h"

namespace {

constexpr CProgramChannels::Program kPrograms[] = {
    {u"Mirevo.exe", u"MIREVO"},
    {u"MvBkSync.exe", u"MVBACK"},
    {u"rapiclnt.exe", u"MVDESK"},
};

std::mutex g_instanceLock;
CSyncFlag* g_instance = nullptr;

}  // namespace

// A Windows mutex belongs to the thread that took it, and only that thread can release it. The
// helper thread therefore takes the mutex, reports the outcome and sleeps until the destructor
// sets m_release.
class CSyncFlag::MutexHolder {
 public:
  explicit MutexHolder(HANDLE mutex) : m_mutex(mutex) {}
  // Waits for the thread to end, so the mutex is free once delete returns and nothing uses the
  // members any more. The flag is set under m_lock so that the wake-up cannot slip in between the
  // thread's test and its wait.
  ~MutexHolder() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_release = true;
    }
    m_changed.notify_all();
    if (m_thread != nullptr) {
      WaitForSingleObject(m_thread, INFINITE);
      CloseHandle(m_thread);
    }
  }

  // Whether the mutex was free and is now held.
  bool Take() {
    DWORD id = 0;
    m_thread = CreateThread(nullptr, 0, Run, this, 0, &id);
    if (m_thread == nullptr) return false;
    std::unique_lock<std::mutex> guard(m_lock);
    // The predicate keeps a spurious wake-up from being read as an answer.
    m_changed.wait(guard, [this] { return m_state != kPending; });
    return m_state == kTaken;
  }

 private:
  enum State { kPending, kTaken, kNotTaken };

  static DWORD WINAPI Run(LPVOID object) {
    auto* self = static_cast<MutexHolder*>(object);
    // The zero timeout makes this a try: a mutex held elsewhere fails at once. WAIT_ABANDONED
    // means that the last owner ended without releasing it; Windows still passes on the ownership,
    // so it counts as taken.
    const DWORD result = WaitForSingleObject(self->m_mutex, 0);
    const bool taken = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    std::unique_lock<std::mutex> guard(self->m_lock);
    self->m_state = taken ? kTaken : kNotTaken;
    self->m_changed.notify_all();
    if (!taken) return 0;
    self->m_changed.wait(guard, [self] { return self->m_release; });
    ReleaseMutex(self->m_mutex);
    return 0;
  }

  HANDLE m_mutex;
  HANDLE m_thread = nullptr;
  std::mutex m_lock;
  std::condition_variable m_changed;
  State m_state = kPending;
  bool m_release = false;
};

CSyncFlag* CSyncFlag::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance == nullptr) g_instance = new CSyncFlag;
  return g_instance;
}

void CSyncFlag::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

CSyncFlag::CSyncFlag() : CProgramChannels("CSyncFlag") {
  m_lockMutex = CreateMutexW(nullptr, FALSE, kLockMutexName);
  CreateChannels(kPrograms, static_cast<int>(std::size(kPrograms)));
  // Started last, because OnMessage may run on the reader from here on and uses the members.
  StartReader();
}

CSyncFlag::~CSyncFlag() {
  // Comes first, while OnMessage and the members it uses still exist. The holder goes next, since
  // its thread releases the mutex through the handle closed last.
  Shutdown();
  delete m_holder;
  if (m_lockMutex != nullptr) CloseHandle(m_lockMutex);
}

// The text is built in the shared m_message and copied out under m_stateLock. A caller that
// already holds that mutex would block itself.
CeString CSyncFlag::BuildMessage(const WCHAR* key, const WCHAR* value) {
  std::lock_guard<std::mutex> guard(m_stateLock);
  m_message.Format(u"<%s=%s>", key, value);
  return m_message;
}

bool CSyncFlag::IsHeld() {
  std::lock_guard<std::mutex> guard(m_stateLock);
  return m_held;
}

bool CSyncFlag::IsMutexFree() {
  // Without a mutex the messages alone decide.
  if (m_lockMutex == nullptr) return true;
  MutexLocker probe(m_lockMutex, 0, nullptr, nullptr, false, MutexLocker::kNoCode,
                    MutexLocker::kNoCode);
  return probe.IsLocked();
}

int CSyncFlag::IsSyncLocked() {
  // Tested before the mutex: when this program holds the lock, the mutex belongs to the holder's
  // thread, and a probe from here would report kHeldElsewhere.
  if (IsHeld()) return kHeldHere;
  if (!IsMutexFree()) return kHeldElsewhere;
  SimpleArray<void*> answered;
  if (AskAll(BuildMessage(kSyncLockKey, kAsk), answered) &&
      AnyAnswered(answered, kSyncLockKey, kTrue)) {
    return kHeldElsewhere;
  }
  return kFree;
}

bool CSyncFlag::Lock() {
  // The lock does not nest: a second Lock in the same program fails, so one Unlock is enough.
  if (IsHeld()) return false;
  // Taking the mutex is the one step that two of the product's programs
  // cannot both pass; the programs that only speak the messages are asked
  // afterwards.
  MutexHolder* holder = nullptr;
  if (m_lockMutex != nullptr) {
    holder = new MutexHolder(m_lockMutex);
    if (!holder->Take()) {
      delete holder;
      return false;
    }
  }
  SimpleArray<void*> answered;
  if (AskAll(BuildMessage(kSyncLockKey, kAsk), answered) &&
      AnyAnswered(answered, kSyncLockKey, kTrue)) {
    // Deleting the holder gives the mutex back, so a refused attempt leaves nothing taken.
    delete holder;
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_held = true;
    m_holder = holder;
  }
  NotifyListeners(1, SyncLockListener::kLockChanged);
  SendToAll(BuildMessage(kSyncLockKey, kTrue));
  return true;
}

bool CSyncFlag::Unlock(bool force) {
  MutexHolder* holder = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    // Unlock(false) without the lock succeeds silently: no listener is called and no message sent.
    if (!m_held && !force) return true;
    m_held = false;
    holder = m_holder;
    m_holder = nullptr;
  }
  // Done outside m_stateLock, because it waits for the holder's thread to end. With force there
  // may be no holder, and deleting null does nothing.
  delete holder;
  NotifyListeners(0, SyncLockListener::kLockChanged);
  SendToAll(BuildMessage(kSyncLockKey, kFalse));
  return true;
}

bool CSyncFlag::IsSourceLocked(const CeString& name) {
  {
    std::lock_guard<std::mutex> guard(m_stateLock);
    if (!m_source.IsEmpty() && m_source == name) return true;
  }
  SimpleArray<void*> answered;
  return AskAll(BuildMessage(kSourceLockKey, name), answered) &&
         AnyAnswered(answered, kSourceLockKey, kTrue);
}

bool CSyncFlag::LockSource(const CeString& name) {
  // Called before the guard, because it takes the same mutex itself. m_source has room for one
  // name, so locking another source replaces the first.
  if (IsSourceLocked(name)) return false;
  std::lock_guard<std::mutex> guard(m_stateLock);
  m_source = name;
  return true;
}

bool CSyncFlag::UnlockSource(const CeString& name) {
  std::lock_guard<std::mutex> guard(m_stateLock);
  if (m_source != name) return false;
  m_source.Empty();
  return true;
}

void CSyncFlag::AddListener(SyncLockListener* listener) {
  std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
  for (int i = 0; i < m_listeners.GetSize(); ++i) {
    if (m_listeners.GetAt(i) == listener) return;
  }
  m_listeners.Add(listener);
}

void CSyncFlag::RemoveListener(SyncLockListener* listener) {
  std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
  for (int i = 0; i < m_listeners.GetSize(); ++i) {
    if (m_listeners.GetAt(i) == listener) {
      m_listeners.RemoveAt(i);
      return;
    }
  }
}

void CSyncFlag::NotifyLockStatus() {
  // Passes on the full answer, which can be 2 (kHeldElsewhere); the kLockChanged calls in this
  // class pass only 0 or 1.
  NotifyListeners(IsSyncLocked(), SyncLockListener::kLockQuery);
}

void CSyncFlag::NotifyListeners(LONG state, SHORT reason) {
  // Held while the listeners run, so that a removed listener is never
  // called afterwards.
  std::lock_guard<std::recursive_mutex> guard(m_listenerLock);
  // The loop runs over a copy, so a listener that adds or removes one during its call does not
  // disturb the iteration.
  std::vector<SyncLockListener*> listeners;
  for (int i = 0; i < m_listeners.GetSize(); ++i) listeners.push_back(m_listeners.GetAt(i));
  for (SyncLockListener* listener : listeners) listener->LockStatus(state, reason);
}

void CSyncFlag::OnMessage(const CeString& message) {
  CeString value;
  if (FindTag(message, kSyncLockKey, value)) {
    // Only a question is answered; TRUE and FALSE are announcements and go to the listeners. For
    // the source key below, the value is the name being asked about.
    if (value == kAsk) {
      Answer(BuildMessage(kSyncLockKey, IsHeld() ? kTrue : kFalse));
    } else if (value == kTrue) {
      NotifyListeners(1, SyncLockListener::kLockChanged);
    } else if (value == kFalse) {
      NotifyListeners(0, SyncLockListener::kLockChanged);
    }
    return;
  }
  if (FindTag(message, kSourceLockKey, value)) {
    bool mine = false;
    {
      std::lock_guard<std::mutex> guard(m_stateLock);
      mine = !value.IsEmpty() && value == m_source;
    }
    Answer(BuildMessage(kSourceLockKey, mine ? kTrue : kFalse));
  }
}
