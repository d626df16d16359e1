// The progress interface through which syncs and downloads report to whoever
// shows them, and through which the user's cancel reaches the work.
//
// Implementations accept calls from worker threads. Callers that only need a
// cancel source ask IsCancelled between steps; a null listener means never
// cancelled.
#pragma once

#include "ce/types.h"

class CeString;

class ProgressListener {
 public:
  virtual ~ProgressListener() = default;

  // The watched run has ended with result (0 or an in-process sync result).
  virtual void SyncComplete(LONG result) = 0;
  virtual void SetText1(CeString text) = 0;
  // (0, 0) clears the progress.
  virtual void SetProgress1(LONG position, LONG range) = 0;
  virtual void SetText2(CeString text) = 0;
  virtual void SetProgress2(LONG position, LONG range) = 0;
  // Non-zero once the user asked to cancel; only reads a flag, never blocks.
  virtual BOOL IsCancelled() = 0;
};
