// Asks the server to send the user a new password: POST
// /users/forgotten_password with the stored e-mail address.
#pragma once

#include <memory>

#include "MvSyncSvc/supervisors/SyncSupervisor.h"

class HTTPRequest;
class HTTPResponse;
class HTTPTransaction;
class MirevoData;
class PlatformFactory;

class ForgotPasswordSupervisor : public HTTPSyncSupervisor {
 public:
  static constexpr DWORD kPhaseTimeoutMs = 30000;
  static constexpr const WCHAR* kPath = u"/users/forgotten_password";

  // userId 0: the current user.
  ForgotPasswordSupervisor(DWORD userId, MirevoData& data, PlatformFactory& factory);
  ~ForgotPasswordSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override { return kPhaseTimeoutMs; }
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;
  void DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;

 private:
  std::unique_ptr<HTTPRequest> m_request;
  std::unique_ptr<HTTPResponse> m_response;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory& m_factory;
  MirevoData& m_data;
  DWORD m_userId;
};
