// The cancel source of the requests a sync makes: it asks the sync's
// observer whether the user cancelled, under the lock that guards the
// observer. The observer may be replaced or let go from another thread at
// any time; a request never holds the observer itself, so once the owner's
// SetObserver(none) has returned, no request calls the old observer.
#pragma once

#include <mutex>

#include "core/CeString.h"
#include "ui/ProgressListener.h"

class ObserverCancelSource : public ProgressListener {
 public:
  // lock guards observer; both belong to the owner and outlive this object.
  ObserverCancelSource(std::recursive_mutex& lock, ProgressListener*& observer)
      : m_lock(lock), m_observer(observer) {}
  ObserverCancelSource(const ObserverCancelSource&) = delete;
  ObserverCancelSource& operator=(const ObserverCancelSource&) = delete;

  BOOL IsCancelled() override {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_observer != nullptr && m_observer->IsCancelled() ? TRUE : FALSE;
  }
  // A request reports no progress.
  void SyncComplete(LONG) override {}
  void SetText1(CeString) override {}
  void SetProgress1(LONG, LONG) override {}
  void SetText2(CeString) override {}
  void SetProgress2(LONG, LONG) override {}

 private:
  std::recursive_mutex& m_lock;
  ProgressListener*& m_observer;
};
