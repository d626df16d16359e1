// Asks the server for the current release (GET /releases/system_update with
// the installed component versions as query) and keeps its answer, the
// release list versions.xml, in the program's update folder; the flag
// UPDATE_AVAILABLE says whether the answer was a new list (1) or "not
// modified" (0). An answer that is no release list changes nothing, and a
// staged update keeps the list it was staged from.
#pragma once

#include <memory>
#include <string>

#include "MvSyncSvc/http/CheckCancel.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "ce/types.h"

class HTTPRequest;
class HTTPResponse;
class HTTPTransaction;
class PlatformFactory;
class RegistryKey;
class SyncStates;

class SystemUpdateCheckSupervisor : public SyncSupervisor {
 public:
  static constexpr DWORD kStepCheck = 0;
  static constexpr DWORD kStepDone = 1;
  static constexpr DWORD kPhaseMs = 360000;

  static constexpr const WCHAR* kProductKey = u"Software\\VeltraGroup\\Mirevo";

  explicit SystemUpdateCheckSupervisor(PlatformFactory& factory);
  ~SystemUpdateCheckSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override { return kPhaseMs; }
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;

  virtual void DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel);
  // "name=version&" for every value of the Versions key, in the order the
  // registry lists them; empty for an empty key.
  virtual std::u16string GetVersionsQuery();

  // The program folder's "update" folder, also where an update is staged.
  static std::u16string UpdateFolder();

 private:
  void Progress(SyncStates* engine, DWORD objectId, int percent);
  // Puts the answer in place as the update folder's list.
  void KeepList();

  std::unique_ptr<RegistryKey> m_versionsKey;
  std::unique_ptr<RegistryKey> m_productKey;
  std::unique_ptr<HTTPRequest> m_request;
  std::unique_ptr<HTTPResponse> m_response;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory* m_factory;
  DWORD m_step = kStepCheck;
  std::u16string m_updateFolder;
};
