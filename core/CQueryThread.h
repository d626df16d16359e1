// The base of the library's worker threads. A derived class supplies Run;
// the base starts the thread, turns an exception that escapes Run into a
// trace line and exit code 1, and turns a structured exception into the
// crash path (exit code 42 for the whole process).
#pragma once

#include "ce/types.h"

class CQueryThread {
 public:
  static constexpr DWORD kExitNormal = 0;
  static constexpr DWORD kExitException = 1;

  CQueryThread();
  virtual ~CQueryThread();
  CQueryThread(const CQueryThread&) = delete;
  CQueryThread& operator=(const CQueryThread&) = delete;

  // Creates the thread, running at once; on a Smartphone it runs at
  // THREAD_PRIORITY_LOWEST. A null handle afterwards shows that the thread
  // could not be created.
  void Start(void* arg);
  bool Terminate();

  HANDLE GetHandle() const { return m_thread; }
  DWORD GetThreadId() const { return m_threadId; }

 protected:
  virtual void Run(void* arg) = 0;

 private:
  static DWORD WINAPI ThreadEntry(LPVOID object);
  static DWORD ThreadProc(CQueryThread* object);

  void* m_arg = nullptr;
  DWORD m_threadId = 0;
  HANDLE m_thread = nullptr;
};
