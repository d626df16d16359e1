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
// The calling thread's stack once it is filed in the map.
thread_local ScopeStack* t_stack = nullptr;

void ForgetThread(DWORD threadId);

// Removes the thread's stack from the map when the thread ends, so that the
// map does not grow with every worker thread and a reused thread id does not
// inherit the records of a thread that ended inside a scope.
struct ThreadEndWatch {
  DWORD threadId = 0;
  ~ThreadEndWatch() {
    t_threadEnded = true;
    t_stack = nullptr;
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

// Makes the filed stack the calling thread's own from now on; it leaves the
// map when the thread ends.
void Adopt(ScopeStack* stack) {
  t_stack = stack;
  if (!t_threadEnded) t_watch.threadId = GetCurrentThreadId();
}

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
    if (key == self) Adopt(found->second);
    return found->second;
  }
  if (!create) return nullptr;
  auto* stack = new (std::nothrow) ScopeStack();
  if (stack == nullptr) {
    SendToLogger("!!!!! Scoper created NULL scope stack", true, true);
    return nullptr;
  }
  (*g_stacks)[key] = stack;
  if (key == self) Adopt(stack);
  return stack;
}

// The calling thread's stack: at once once it is filed, else looked up and
// filed under the mutex. Null on failure (reported).
ScopeStack* OwnStack() {
  if (t_stack != nullptr) return t_stack;
  MutexHold hold;
  return hold.Held() ? FindStack(0, true) : nullptr;
}

void ForgetThread(DWORD threadId) {
  MutexHold hold;
  if (!hold.Held() || g_stacks == nullptr) return;
  auto found = g_stacks->find(threadId);
  if (found == g_stacks->end()) return;
  delete found->second;
  g_stacks->erase(found);
}

void SendDump(const std::vector<ScopeRecord>& records, bool startLogger, DWORD threadId) {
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

void AppendLowBytes(const WCHAR* text, std::string& out) {
  if (text == nullptr) return;
  for (; *text != 0; ++text) out.push_back(static_cast<char>(*text & 0xFF));
}

}  // namespace

void ScopeStack::Push(std::string_view name) {
  std::lock_guard lock(m_lock);
  if (m_depth == m_records.size()) m_records.emplace_back();
  ScopeRecord& record = m_records[m_depth++];
  record.name.assign(name);
  record.number = -1;
  record.note.clear();
}

void ScopeStack::Pop() {
  std::lock_guard lock(m_lock);
  if (m_depth > 0) --m_depth;
}

void ScopeStack::clear() {
  std::lock_guard lock(m_lock);
  m_depth = 0;
}

void ScopeStack::SetTopNumber(int number) {
  std::lock_guard lock(m_lock);
  if (m_depth > 0) m_records[m_depth - 1].number = number;
}

void ScopeStack::AppendTopNote(std::string_view text) {
  std::lock_guard lock(m_lock);
  if (m_depth > 0) m_records[m_depth - 1].note.append(text);
}

std::vector<ScopeRecord> ScopeStack::Copy() const {
  std::lock_guard lock(m_lock);
  return std::vector<ScopeRecord>(m_records.begin(),
                                  m_records.begin() + static_cast<std::ptrdiff_t>(m_depth));
}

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

Scoper::Scoper(const char* name) {
  const std::string_view text = name == nullptr ? std::string_view() : std::string_view(name);
  if (text.size() < kInlineName) {
    text.copy(m_inline, text.size());
  } else {
    m_long.assign(text);
    m_name = m_long.c_str();
  }
  m_length = text.size();
  Push("!!!!! Scoper::Scoper() received NULL stack trying to push...");
}

Scoper::Scoper(const WCHAR* name) {
  AppendLowBytes(name, m_long);
  m_name = m_long.c_str();
  m_length = m_long.size();
  Push("!!!!! Scoper::ScoperW() received NULL stack trying to push...");
}

void Scoper::Push(const char* failureText) {
  if (ScopeStack* stack = OwnStack()) {
    stack->Push(Name());
    return;
  }
  SendToLogger(failureText, true, true);
  SendToLogger(std::string(Name()).c_str(), true, true);
}

Scoper::~Scoper() {
  ScopeStack* stack = OwnStack();
  if (stack == nullptr) return;
  if (!stack->empty() && stack->back().name == Name()) {
    stack->Pop();
    return;
  }
  const std::string name(Name());
  if (stack->empty()) {
    SendToLogger("!!!!! Scoper::~Scoper(): stack already empty while trying to pop...", true, true);
    SendToLogger(name.c_str(), true, true);
  } else {
    SendToLogger("!!!!! Scoper::~Scoper(): mismatch between...", true, true);
    SendToLogger(name.c_str(), true, true);
    SendToLogger(stack->back().name.c_str(), true, true);
  }
  DumpStack(true, 0);
}

void Scoper::SetNumber(int number) {
  if (ScopeStack* stack = OwnStack()) stack->SetTopNumber(number);
}

void Scoper::AddNote(const WCHAR* text) {
  ScopeStack* stack = OwnStack();
  if (stack == nullptr || stack->empty()) return;
  std::string narrow;
  AppendLowBytes(text, narrow);
  stack->AppendTopNote(narrow);
}

void Scoper::DumpStack(bool startLogger, DWORD threadId) {
  std::vector<ScopeRecord> records;
  const bool own = threadId == 0 || threadId == GetCurrentThreadId();
  if (own) {
    // Only this thread changes its own records.
    ScopeStack* stack = OwnStack();
    if (stack == nullptr) return;
    records = stack->Copy();
  } else {
    // Another thread's stack is looked up, not created: a thread that has
    // ended (or never traced) dumps as an empty stack without leaving one.
    // The mutex keeps the stack from going with its thread meanwhile.
    MutexHold hold;
    if (!hold.Held()) return;
    if (ScopeStack* stack = FindStack(threadId, false)) records = stack->Copy();
  }
  SendDump(records, startLogger, threadId);
}

int Scoper::GetDepth() {
  ScopeStack* stack = OwnStack();
  return stack == nullptr ? 0 : static_cast<int>(stack->size());
}

std::string Scoper::GetName(int i) {
  ScopeStack* stack = OwnStack();
  if (stack == nullptr || i < 0 || i >= static_cast<int>(stack->size())) return "Scoper error";
  return (*stack)[i].name;
}

int Scoper::GetNumber(int i) {
  ScopeStack* stack = OwnStack();
  if (stack == nullptr || i < 0 || i >= static_cast<int>(stack->size())) return -1;
  return (*stack)[i].number;
}

std::string Scoper::GetNote(int i) {
  ScopeStack* stack = OwnStack();
  if (stack == nullptr || i < 0 || i >= static_cast<int>(stack->size())) return "Scoper error";
  return (*stack)[i].note;
}
