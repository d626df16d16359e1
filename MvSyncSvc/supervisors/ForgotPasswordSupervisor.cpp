/*
 * Performs a single form POST as a one-step exchange. DoPhaseHTTP builds the request, sends it,
 * reads the answer and only then moves the step from 0 to 1, after which PerformNextPhase does
 * nothing. An exception on the way leaves the step at 0, and another call starts over with a new
 * request and response.
 */
#include "MvSyncSvc/supervisors/ForgotPasswordSupervisor.h"

#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "MvSyncSvc/supervisors/FormBody.h"
#include "core/Scoper.h"
#include "model/MirevoData.h"

ForgotPasswordSupervisor::ForgotPasswordSupervisor(DWORD userId, MirevoData& data,
                                                   PlatformFactory& factory)
    : m_transaction(factory.CreateTransaction()),
      m_factory(factory),
      m_data(data),
      m_userId(userId) {}

// Defined here, where the types held by the unique_ptr members are complete.
ForgotPasswordSupervisor::~ForgotPasswordSupervisor() = default;

int ForgotPasswordSupervisor::GetPhase() { return OneExchangePhase(); }

void ForgotPasswordSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                                const CancelFlag* cancel) {
  if (GetStep() == 0) DoPhaseHTTP(engine, objectId, cancel);
}

void ForgotPasswordSupervisor::DoPhaseHTTP(SyncStates* engine, DWORD objectId,
                                           const CancelFlag* cancel) {
  Scoper scope("ForgotPasswordSupervisor::DoPhaseHTTP()");
  User user;
  m_data.GetUserWithID(m_userId, user);
  m_response = m_factory.CreateResponse();
  m_request = m_factory.CreateRequest();
  m_request->SetURL(MakeServerURL());
  m_request->SetPath(kPath);
  m_request->SetMethod(u"POST");
  m_request->SetBody(FormField("email", user.GetRegistryEmail()));
  m_request->GetHeaders().Add(u"Content-Type", u"application/x-www-form-urlencoded");

  // The reports mark the request built (33), sent (66) and its answer accepted (100), with a look
  // at the cancel flag before each.
  CheckCancel(cancel);
  Report(engine, 33, objectId);
  m_transaction->Start(*m_request, cancel);
  CheckCancel(cancel);
  Report(engine, 66, objectId);
  m_transaction->FillResponse(*m_response, cancel);
  CheckForErrors(*m_response);
  CheckCancel(cancel);
  Report(engine, 100, objectId);
  SetPhase(1);
}
