/*
 * Runs a derived class's Run on a worker thread and deals with what escapes from it. Start hands
 * the object itself to the new thread, which passes through ThreadEntry, the structured exception
 * guard, into ThreadProc, the C++ exception guard, and from there to Run. The object must outlive
 * its thread, because the destructor closes the handle without waiting.
 */
#include "core/CQueryThread.h"

#include "ce/seh.h"
#include "ce/windows.h"
#include "core/CrashReport.h"
#include "core/DeviceInfo.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"

CQueryThread::CQueryThread() = default;

CQueryThread::~CQueryThread() {
  if (m_thread != nullptr) CloseHandle(m_thread);
}

void CQueryThread::Start(void* arg) {
  Scoper scope("CQueryThread::Start()");
  m_arg = arg;
  if (m_thread != nullptr) CloseHandle(m_thread);
  DWORD id = 0;
  m_thread = CreateThread(nullptr, 0, ThreadEntry, this, 0, &id);
  // The id is kept only together with a valid handle, so both are zero after a failed start.
  m_threadId = m_thread != nullptr ? id : 0;
  if (m_thread != nullptr && IsSmartphone()) SetThreadPriority(m_thread, THREAD_PRIORITY_LOWEST);
}

bool CQueryThread::Terminate() {
  Scoper scope("CQueryThread::Terminate()");
  if (TerminateThread(m_thread, 0)) return true;
  TraceLog::LogError(u"TerminateThread() error", static_cast<LONG>(GetLastError()));
  return false;
}

DWORD WINAPI CQueryThread::ThreadEntry(LPVOID object) {
  // Starts as the failure code, so only a ThreadProc that returns normally can report success;
  // volatile keeps the value set inside the guarded block readable after it.
  volatile DWORD result = kExitException;
  CE_SEH_TRY { result = ThreadProc(static_cast<CQueryThread*>(object)); }
  CE_SEH_EXCEPT(pointers) {
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    ReportCrashAndExit(
        "CQueryThread",
        CrashDetails{record.ExceptionCode, record.ExceptionFlags, record.ExceptionAddress,
                     record.NumberParameters, record.ExceptionInformation[0],
                     record.ExceptionInformation[1]});
  }
  CE_SEH_END
  return result;
}

DWORD CQueryThread::ThreadProc(CQueryThread* object) {
  Scoper scope("CQueryThread::ThreadProc()");
  try {
    object->Run(object->m_arg);
    return kExitNormal;
  } catch (const MVException& e) {
    TraceLog::LogException(u"CQueryThread::ThreadProc(): MVException thrown in sync thread",
                           static_cast<LONG>(e.GetCode()), e.GetSysError());
  } catch (...) {
    TraceLog::Log(u"CQueryThread::ThreadProc(): Unknown exception thrown in sync thread", 1);
  }
  return kExitException;
}
