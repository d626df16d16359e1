// The steps of an install that reach outside the installer: the logging
// program, the sync service, the product's other programs, the program
// folder and the registry. The install view runs them in order; tests give
// steps of their own.
#pragma once

#include <functional>
#include <memory>

#include "ce/types.h"

class MVSyncService;

class InstallSteps {
 public:
  virtual ~InstallSteps() = default;

  // Tells a running logging program to end; none is started for it.
  virtual void StopLogger() = 0;
  // Tells a running sync service to exit; one that does not run is left so.
  virtual void StopSyncService() = 0;
  // Ends the product's programs that still run; false when one stays.
  virtual bool ShutDownExes() = 0;
  // Moves the staged files into the program folder; false when nothing
  // changed because a file could not be put in place.
  virtual bool InstallUpdates() = 0;
  // Records the staged versions; false when they could not be read or kept.
  virtual bool RegisterVersions() = 0;
  // Says no update waits any more, once the install has nothing left to do.
  virtual void ClearUpdateStaged() = 0;
};

// The steps on the device.
class SystemInstallSteps : public InstallSteps {
 public:
  // How long the logging program and the sync service, once told, are
  // given to end by themselves before they are ended by force.
  static constexpr DWORD kOwnEndWaitMs = 2000;

  SystemInstallSteps();
  // Lets go of the sync-service client, once the service has been dealt with.
  ~SystemInstallSteps() override;

  void StopLogger() override;
  void StopSyncService() override;
  bool ShutDownExes() override;
  bool InstallUpdates() override;
  bool RegisterVersions() override;
  void ClearUpdateStaged() override;

 private:
  std::unique_ptr<MVSyncService> m_syncService;
  bool m_waitForLogger = false;
  bool m_waitForService = false;
};

// Makes the steps of one install.
using InstallStepsFactory = std::function<std::unique_ptr<InstallSteps>()>;
