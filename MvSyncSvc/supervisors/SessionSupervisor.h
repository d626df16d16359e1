// Signs the device in: POST /sessions with the stored account (or, while no
// account is stored, the fallback account of the settings), and keeps the
// user and profile ids that the server answers.
#pragma once

#include <memory>

#include "MvSyncSvc/supervisors/SyncSupervisor.h"

class HTTPResponse;
class HTTPTransaction;
class MirevoData;
class PlatformFactory;

class SessionSupervisor : public HTTPSyncSupervisor {
 public:
  static constexpr DWORD kPhaseTimeoutMs = 30000;
  static constexpr const WCHAR* kPath = u"/sessions";

  // userId 0: the current user.
  SessionSupervisor(DWORD userId, MirevoData& data, PlatformFactory& factory);
  ~SessionSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override { return kPhaseTimeoutMs; }
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;
  void DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;
  // Takes user_id and profile_id of the answer's root element "user";
  // MVException 83 when there is none.
  void ParseResponse(const char* body);

  DWORD GetUserNumber() const { return m_userNumber; }
  DWORD GetProfileNumber() const { return m_profileNumber; }

 private:
  void SaveAccountIds();

  std::unique_ptr<HTTPResponse> m_response;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory& m_factory;
  MirevoData& m_data;
  DWORD m_userId;
  DWORD m_userNumber = 0;
  DWORD m_profileNumber = 0;
};
