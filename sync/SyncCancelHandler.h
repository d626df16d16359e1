// Told when the program that shows a sync asks for it to be cancelled.
#pragma once

class SyncCancelHandler {
 public:
  virtual ~SyncCancelHandler() = default;
  // Called on the status queues' reader thread.
  virtual void OnCancel() = 0;
};
