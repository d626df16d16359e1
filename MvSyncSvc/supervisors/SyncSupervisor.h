// The supervisors of the sync service: one object per request, made by the
// factory for the request's kind of object, that the sync thread drives
// step by step ("phase by phase") until it reports that it has finished.
//
// What a supervisor may rely on: it is made by the factory and used by the
// sync thread only; the object's write lock is held during every call; a
// step that raised an exception is called again only when the error is
// ignorable (the stop error while a cancel was withdrawn), so a failing step
// must leave the supervisor pointing at itself; it never ends the session;
// it is destroyed by the sync thread or with the request list.
#pragma once

#include "MvSyncSvc/http/CheckCancel.h"
#include "ce/types.h"

class HTTPResponse;
class SyncStates;

class SyncSupervisor {
 public:
  // Phase types: 0 to 2 label a step that remains (mostly: 0 a network
  // exchange, 1 unpacking, 2 putting files in place or a combined step);
  // 3 and 4 mean the supervisor has finished. 4 is also the engine's phase
  // type while no phase runs.
  static constexpr int kPhaseNetwork = 0;
  static constexpr int kPhaseUnpack = 1;
  static constexpr int kPhasePlace = 2;
  static constexpr int kPhaseFinished = 3;
  static constexpr int kPhaseNone = 4;

  virtual ~SyncSupervisor() = default;
  virtual int GetPhase() = 0;
  // The time the next step is allowed (logged, not enforced).
  virtual DWORD GetPhaseTimeout() = 0;
  // Runs the next step and moves on; raises MVException on failure.
  // Progress goes to engine->ReportProgress (no engine: none); cancel is
  // the service's cancel flag, checked at every blocking step.
  virtual void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) = 0;
  // Below 400 nothing. Otherwise raises the server's error: the code of a
  // <response error_code="..."/> body (42 when it has none), or 71 with the
  // status as system error when the body is no such answer.
  virtual void CheckForErrors(HTTPResponse& response);

 protected:
  // Reports percent when there is an engine.
  static void Report(SyncStates* engine, int percent, DWORD objectId);
};

// The base of the supervisors that talk HTTP: a step that only moves
// forward and the supervisor's HTTP exchange.
class HTTPSyncSupervisor : public SyncSupervisor {
 public:
  virtual DWORD GetStep() { return m_step; }
  // Sets the step when it is greater than the current one.
  virtual bool SetPhase(DWORD step);
  virtual void DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) = 0;

 protected:
  // The phase of a supervisor whose one exchange is its step 0, done at 1.
  int OneExchangePhase();

 private:
  DWORD m_step = 0;
};
