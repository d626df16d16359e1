// The account exchange ("umbrella sync"): one request carries the local
// registration, the pending category order and subscription changes to the
// server, and its answer (the user-response document) brings back the
// registered user, the profile with its category order, and the complete
// list of subscriptions with their preferences, which are stored.
//
// The request is one of three: POST /users creates the account of a new
// registration, PUT /users/<n> updates a known account, GET
// /users/<n>?umbrella_sync=1 fetches the state of an account signed in on
// this device without a registration of its own. Form values go out
// percent-encoded, so that a password or address holding "&", "=" or "+"
// arrives as typed; the user-request document's attribute values are
// XML-escaped for the same reason.
//
// The pending changes are read under the change lock, and after the
// server's answer only the change files that are still as they were when
// the request was built are deleted: a change saved meanwhile is kept for
// the next exchange.
#pragma once

#include <memory>
#include <string>

#include "MvSyncSvc/http/CheckCancel.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "ce/types.h"
#include "model/SubChanges.h"
#include "model/User.h"

class HTTPResponse;
class HTTPTransaction;
class MirevoData;
class PlatformFactory;
class Profile;
class SyncStates;
class TiXmlElement;

class UmbrellaSyncSupervisor : public HTTPSyncSupervisor {
 public:
  static constexpr DWORD kStepExchange = 0;
  static constexpr DWORD kStepDone = 1;
  static constexpr DWORD kExchangePhaseMs = 40000;

  UmbrellaSyncSupervisor(DWORD ignored, MirevoData& data, PlatformFactory& factory);
  ~UmbrellaSyncSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override;
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;

  void DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;
  virtual void DoPhaseSaveResponse(SyncStates* engine, DWORD objectId);
  // The request body (8-bit), and the mode flags. Empty for the fetch and
  // the modes that send nothing.
  virtual void GenerateUmbrellaSyncXML(std::string& body, SyncStates* engine, DWORD objectId);
  virtual void SaveUmbrellaSyncXML(const std::string& text, SyncStates* engine, DWORD objectId);

  // The user-request document: the changed category order and the pending
  // subscription changes (as GetChangedSubscriptionsForProfile reads them).
  // Sets the two "sent" flags.
  void BuildUserRequest(const Profile& profile, bool withProfile, bool withSubscriptions,
                        std::string& document);

  bool IsCreateMode() const { return m_createMode; }
  bool IsFetchMode() const { return m_fetchMode; }
  bool IsNoUserMode() const { return m_noUserMode; }
  bool WasProfileSent() const { return m_profileSent; }
  bool WereSubscriptionsSent() const { return m_subscriptionsSent; }

 private:
  void Progress(SyncStates* engine, DWORD objectId, int percent);
  // The steps of storing the answer: the change files the server has
  // taken, the registered user, the profile with its category order, and
  // the subscriptions with their preferences.
  void ReleaseDeliveredChanges();
  DWORD TakeRegisteredUser(TiXmlElement& root);
  void SaveProfile(TiXmlElement& profile, DWORD userNumber);
  void SaveSubscriptions(TiXmlElement& subs);

  std::unique_ptr<HTTPResponse> m_response;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory* m_factory;
  std::string m_answerText;
  User m_user;
  MirevoData* m_data;
  bool m_createMode = false;
  bool m_fetchMode = false;
  bool m_noUserMode = false;
  bool m_profileSent = false;
  bool m_subscriptionsSent = false;
  // What the change files held when the request was built.
  PendingChangesSnapshot m_changes;
};
