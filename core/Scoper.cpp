#include "core/Scoper.h"

#include <map>
#include <mutex>

#include "ce/windows.h"
#include "core/LoggerClient.h"

namespace {

constexpr DWORD kMutexWaitMs = 1000;

// Created on first use and never freed: threads may trace until the process
// ends, static destructors included.
HANDLE g_mutex = nullptr;
std::mutex g_mutexCreation;
std::map<DWORD, ScopeStack*>* g_stacks = nullptr;

// Trivially destructible, so it can be read at any time, also after the
// thread's other thread-local objects are gone.
thread_local bool t_threadEnded = false;

void ForgetThread(DWORD threadId);

// Removes the thread's stack from the map when the thread ends, so that the
// map does not grow with every worker thread and a reused thread id does not
// inherit the records of a thread that ended inside a scope.
struct ThreadEndWatch {
  DWORD threadId = 0;
  ~ThreadEndWatch() {
    t_threadEnded = true;
    if (threadId != 0) ForgetThread(threadId);
  }
};
thread_local ThreadEndWatch t_watch;

// Holds the tracer's mutex for one operation.
class MutexHold {
 public:
  MutexHold() {
    HANDLE mutex = Scoper::GetMutex();
    if (mutex == nullptr) {
      SendToLogger("!!!!! Scoper CreateMutex() error", true, true);
      return;
    }
    const DWORD result = WaitForSingleObject(mutex, kMutexWaitMs);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
      SendToLogger("!!!!! Scoper mutex timeout error", true, true);
      return;
    }
    m_mutex = mutex;
  }
  ~MutexHold() {
    if (m_mutex != nullptr) ReleaseMutex(m_mutex);
  }
  bool Held() const { return m_mutex != nullptr; }

 private:
  HANDLE m_mutex = nullptr;
};

// The stack of threadId (0: the calling thread); the caller holds the mutex.
// Creates an empty stack when create is set and the thread has none.
ScopeStack* FindStack(DWORD threadId, bool create) {
  if (g_stacks == nullptr) {
    g_stacks = new (std::nothrow) std::map<DWORD, ScopeStack*>();
    if (g_stacks == nullptr) {
      SendToLogger("!!!!! Scoper mutex map creation error", true, true);
      return nullptr;
    }
  }
  const DWORD self = GetCurrentThreadId();
  const DWORD key = threadId == 0 ? self : threadId;
  auto found = g_stacks->find(key);
  if (found != g_stacks->end()) {
    if (found->second == nullptr) {
      SendToLogger("!!!!! Scoper found NULL scope stack", true, true);
      return nullptr;
    }
    return found->second;
  }
  if (!create) return nullptr;
  auto* stack = new (std::nothrow) ScopeStack();
  if (stack == nullptr) {
    SendToLogger("!!!!! Scoper created NULL scope stack", true, true);
    return nullptr;
  }
  (*g_stacks)[key] = stack;
  if (key == self && !t_threadEnded) t_watch.threadId = self;
  return stack;
}

void ForgetThread(DWORD threadId) {
  MutexHold hold;
  if (!hold.Held() || g_stacks == nullptr) return;
  auto found = g_stacks->find(threadId);
  if (found == g_stacks->end()) return;
  delete found->second;
  g_stacks->erase(found);
}

void SendDump(const ScopeStack& records, bool startLogger, DWORD threadId) {
  char header[64] = {};
  _snprintf(header, sizeof(header) - 1, "!!!!! Scoper stack dump for thread %lx:",
            threadId == 0 ? GetCurrentThreadId() : threadId);
  SendToLogger(header, startLogger, true);
  char number[16] = {};
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    _snprintf(number, sizeof(number) - 1, "%d", record->number);
    SendToLogger(record->name.c_str(), false, false);
    SendToLogger(": ", false, false);
    SendToLogger(record->note.c_str(), false, false);
    SendToLogger(", ", false, false);
    SendToLogger(number, false, true);
  }
  SendToLogger("", false, true);
  SendToLogger("***flush***", false, true);
}

std::string LowBytes(const WCHAR* text) {
  std::string narrow;
  if (text == nullptr) return narrow;
  for (; *text != 0; ++text) narrow.push_back(static_cast<char>(*text & 0xFF));
  return narrow;
}

}  // namespace

HANDLE Scoper::GetMutex() {
  std::lock_guard<std::mutex> lock(g_mutexCreation);
  if (g_mutex == nullptr) g_mutex = CreateMutexW(nullptr, FALSE, nullptr);
  return g_mutex;
}

ScopeStack* Scoper::GetStack(DWORD threadId) {
  MutexHold hold;
  if (!hold.Held()) return nullptr;
  return FindStack(threadId, true);
}

Scoper::Scoper(const char* name) : m_name(name == nullptr ? "" : name) {
  Push("!!!!! Scoper::Scoper() received NULL stack trying to push...");
}

Scoper::Scoper(const WCHAR* name) : m_name(LowBytes(name)) {
  Push("!!!!! Scoper::ScoperW() received NULL stack trying to push...");
}

void Scoper::Push(const char* failureText) {
  {
    MutexHold hold;
    ScopeStack* stack = hold.Held() ? FindStack(0, true) : nullptr;
    if (stack != nullptr) {
      stack->push_back(ScopeRecord{m_name, -1, std::string()});
      return;
    }
  }
  SendToLogger(failureText, true, true);
  SendToLogger(m_name.c_str(), true, true);
}

Scoper::~Scoper() {
  enum class Outcome { kPopped, kNoStack, kEmpty, kMismatch } outcome;
  std::string topName;
  {
    MutexHold hold;
    ScopeStack* stack = hold.Held() ? FindStack(0, true) : nullptr;
    if (stack == nullptr) {
      outcome = Outcome::kNoStack;
    } else if (stack->empty()) {
      outcome = Outcome::kEmpty;
    } else if (stack->back().name == m_name) {
      stack->pop_back();
      outcome = Outcome::kPopped;
    } else {
      topName = stack->back().name;
      outcome = Outcome::kMismatch;
    }
  }
  switch (outcome) {
    case Outcome::kPopped:
    case Outcome::kNoStack:
      return;
    case Outcome::kEmpty:
      SendToLogger("!!!!! Scoper::~Scoper(): stack already empty while trying to pop...", true,
                   true);
      SendToLogger(m_name.c_str(), true, true);
      break;
    case Outcome::kMismatch:
      SendToLogger("!!!!! Scoper::~Scoper(): mismatch between...", true, true);
      SendToLogger(m_name.c_str(), true, true);
      SendToLogger(topName.c_str(), true, true);
      break;
  }
  DumpStack(true, 0);
}

void Scoper::SetNumber(int number) {
  MutexHold hold;
  ScopeStack* stack = hold.Held() ? FindStack(0, true) : nullptr;
  if (stack != nullptr && !stack->empty()) stack->back().number = number;
}

void Scoper::AddNote(const WCHAR* text) {
  MutexHold hold;
  ScopeStack* stack = hold.Held() ? FindStack(0, true) : nullptr;
  if (stack != nullptr && !stack->empty()) stack->back().note += LowBytes(text);
}

void Scoper::DumpStack(bool startLogger, DWORD threadId) {
  ScopeStack records;
  {
    MutexHold hold;
    if (!hold.Held()) return;
    // Another thread's stack is looked up, not created: a thread that has
    // ended (or never traced) dumps as an empty stack without leaving one.
    const bool own = threadId == 0 || threadId == GetCurrentThreadId();
    ScopeStack* stack = FindStack(threadId, own);
    if (stack == nullptr && own) return;
    if (stack != nullptr) records = *stack;
  }
  SendDump(records, startLogger, threadId);
}

int Scoper::GetDepth() {
  MutexHold hold;
  ScopeStack* stack = hold.Held() ? FindStack(0, true) : nullptr;
  return stack == nullptr ? 0 : static_cast<int>(stack->size());
}

std::string Scoper::GetName(int i) {
  MutexHold hold;
  ScopeStack* stack = hold.Held() ? FindStack(0, true) : nullptr;
  if (stack == nullptr || i < 0 || i >= static_cast<int>(stack->size())) return "Scoper error";
  return (*stack)[i].name;
}

int Scoper::GetNumber(int i) {
  MutexHold hold;
  ScopeStack* stack = hold.Held() ? FindStack(0, true) : nullptr;
  if (stack == nullptr || i < 0 || i >= static_cast<int>(stack->size())) return -1;
  return (*stack)[i].number;
}

std::string Scoper::GetNote(int i) {
  MutexHold hold;
  ScopeStack* stack = hold.Held() ? FindStack(0, true) : nullptr;
  if (stack == nullptr || i < 0 || i >= static_cast<int>(stack->size())) return "Scoper error";
  return (*stack)[i].note;
}
