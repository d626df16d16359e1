// The per-thread scope tracer. Nearly every method opens a Scoper named after
// its class and method; construction pushes a record on the calling thread's
// stack and destruction pops it. When an MVException is raised, or pushes and
// pops stop matching, the stack goes to the logging queue, so that the log
// shows where each thread was.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

struct ScopeRecord {
  std::string name;
  int number = -1;   // a window procedure records the message number here
  std::string note;  // a method may append to it
};

using ScopeStack = std::vector<ScopeRecord>;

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
  // Another thread's records are copied under the tracer's mutex first.
  static void DumpStack(bool startLogger, DWORD threadId);

  // The stack of threadId (0: the calling thread), created empty when the
  // thread has none; null on failure. Only the calling thread may use the
  // records behind the pointer, and only while it holds the tracer's mutex
  // (see GetMutex): pushes and pops take the mutex.
  static ScopeStack* GetStack(DWORD threadId);

  // The calling thread's depth and record i (copies); without a stack 0,
  // "Scoper error", -1 and "Scoper error".
  static int GetDepth();
  static std::string GetName(int i);
  static int GetNumber(int i);
  static std::string GetNote(int i);

  // The tracer's process-wide unnamed mutex, created on first use; null when
  // it cannot be created.
  static HANDLE GetMutex();

 private:
  void Push(const char* failureText);

  std::string m_name;
};
