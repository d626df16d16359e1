// Downloads every package of the release list versions.xml and stages them:
// unpacked into a fresh folder beside the update folder, together with the
// list, and swapped in whole (FolderSwap), so that the installer finds the
// staged update complete or not at all. Then UPDATE_AVAILABLE is cleared
// and UPDATE_STAGED set.
//
// Packages are checked before anything is staged: every zip entry against
// its checksum while unpacking, and each download against the sha256
// digest the list gives for it. A list without digests is staged with a
// warning in the trace log, unless the setting RequireVerifiedUpdates asks
// for verified packages only; the installer then runs its own copy rather
// than the staged one.
//
// Steps: 0 one package per call, 1 unpack and stage, 2 finished.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MvSyncSvc/http/CheckCancel.h"
#include "MvSyncSvc/supervisors/ReleaseList.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "ce/types.h"

class HTTPRequest;
class HTTPResponse;
class HTTPTransaction;
class MVFileWin;
class PlatformFactory;
class RegistryKey;
class SyncStates;

class SystemUpdateSupervisor : public SyncSupervisor {
 public:
  static constexpr DWORD kStepFetch = 0;
  static constexpr DWORD kStepUnpack = 1;
  static constexpr DWORD kStepDone = 2;
  static constexpr DWORD kPhaseMs = 360000;
  static constexpr int kFetchProgressSpan = 40;
  static constexpr int kUnpackProgressSpan = 40;

  explicit SystemUpdateSupervisor(PlatformFactory& factory);
  ~SystemUpdateSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override { return kPhaseMs; }
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;

  virtual void DoPhaseGetPackages(SyncStates* engine, DWORD objectId, const CancelFlag* cancel);
  virtual void DoPhaseUnpackage(SyncStates* engine, DWORD objectId);
  virtual void ParseVersionsXML(const char* text);

  const std::vector<ReleasePackage>& GetPackages() const { return m_packages; }
  int GetProgress() const { return m_progress; }

 private:
  void Progress(SyncStates* engine, DWORD objectId, int percent);
  // The download against the list's digest; MVException 75 (invalid data)
  // when it differs, or when it has none and only verified updates are taken.
  void VerifyPackage(const ReleasePackage& package, HTTPResponse& response);
  void StageInto(const std::u16string& folder, SyncStates* engine, DWORD objectId);

  std::vector<ReleasePackage> m_packages;
  size_t m_cursor = 0;
  std::unique_ptr<MVFileWin> m_versionsFile;
  std::unique_ptr<HTTPRequest> m_request;
  std::unique_ptr<HTTPResponse> m_response;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory* m_factory;
  std::vector<std::unique_ptr<HTTPResponse>> m_fetched;
  DWORD m_step = kStepFetch;
  std::u16string m_updateFolder;
  int m_progress = 0;
  int m_increment = 0;
  std::unique_ptr<RegistryKey> m_productKey;
  bool m_prepared = false;
  // Every package came with a digest that matched.
  bool m_allVerified = true;
};
