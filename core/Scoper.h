// The per-thread scope tracer. Nearly every method opens a Scoper named after
// its class and method; construction pushes a record on the calling thread's
// stack and destruction pops it. When an MVException is raised, or pushes and
// pops stop matching, the stack goes to the logging queue, so that the log
// shows where each thread was.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ce/types.h"

struct ScopeRecord {
  std::string name;
  int number = -1;   // a window procedure records the message number here
  std::string note;  // a method may append to it
};

// One thread's records, the top last. Only its own thread changes them;
// every change takes the stack's own lock, which nothing but a dump of this
// stack from another thread ever waits for. The records of popped scopes
// keep their room, so that a push whose name fits it allocates nothing.
class ScopeStack {
 public:
  std::size_t size() const { return m_depth; }
  bool empty() const { return m_depth == 0; }
  const ScopeRecord& operator[](std::size_t i) const { return m_records[i]; }
  const ScopeRecord& back() const { return m_records[m_depth - 1]; }

  void Push(std::string_view name);
  void Pop();
  void clear();
  void SetTopNumber(int number);
  void AppendTopNote(std::string_view text);
  // The records as they stand, for a dump from any thread.
  std::vector<ScopeRecord> Copy() const;

 private:
  mutable std::mutex m_lock;
  std::vector<ScopeRecord> m_records;
  std::size_t m_depth = 0;
};

class Scoper {
 public:
  explicit Scoper(const char* name);
  // The name keeps the low 8 bits of each unit.
  explicit Scoper(const WCHAR* name);
  ~Scoper();
  Scoper(const Scoper&) = delete;
  Scoper& operator=(const Scoper&) = delete;

  // Both act on the calling thread's top record; nothing without one.
  static void SetNumber(int number);
  static void AddNote(const WCHAR* text);

  // Sends the stack of threadId (0: the calling thread) to the logging queue.
  // Another thread's records are copied under the tracer's mutex and that
  // stack's lock first.
  static void DumpStack(bool startLogger, DWORD threadId);

  // The stack of threadId (0: the calling thread), created empty when the
  // thread has none; null on failure. Only the calling thread may change the
  // records, through the stack's own calls.
  static ScopeStack* GetStack(DWORD threadId);

  // The calling thread's depth and record i (copies); without a stack 0,
  // "Scoper error", -1 and "Scoper error".
  static int GetDepth();
  static std::string GetName(int i);
  static int GetNumber(int i);
  static std::string GetNote(int i);

  // The tracer's process-wide unnamed mutex, created on first use; null when
  // it cannot be created. It guards the map of the threads' stacks: a
  // thread's first scope files its stack there, a dump of another thread
  // finds it there, and a thread that ends takes its stack out. A thread's
  // later scopes go to its stack directly.
  static HANDLE GetMutex();

 private:
  void Push(const char* failureText);
  std::string_view Name() const { return {m_name, m_length}; }

  // The name, in place when it is short (nearly all are), else in m_long.
  static constexpr std::size_t kInlineName = 64;
  char m_inline[kInlineName];
  std::string m_long;
  const char* m_name = m_inline;
  std::size_t m_length = 0;
};
