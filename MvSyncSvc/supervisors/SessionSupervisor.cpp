#include "MvSyncSvc/supervisors/SessionSupervisor.h"

#include <tinyxml.h>

#include <cstdlib>

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "MvSyncSvc/http/SessionCookie.h"
#include "MvSyncSvc/supervisors/FormBody.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "model/CAppSettings.h"
#include "model/MirevoData.h"

namespace {

DWORD ReadNumber(const TiXmlElement* element, const char* name) {
  const char* text = element->Attribute(name);
  return text == nullptr ? 0 : static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

}  // namespace

SessionSupervisor::SessionSupervisor(DWORD userId, MirevoData& data, PlatformFactory& factory)
    : m_transaction(factory.CreateTransaction()),
      m_factory(factory),
      m_data(data),
      m_userId(userId) {}

SessionSupervisor::~SessionSupervisor() = default;

int SessionSupervisor::GetPhase() { return OneExchangePhase(); }

void SessionSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                         const CancelFlag* cancel) {
  if (GetStep() == 0) DoPhaseHTTP(engine, objectId, cancel);
}

void SessionSupervisor::DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) {
  Scoper scope("SessionSupervisor::DoPhaseHTTP()");
  User user;
  if (!m_data.GetUserWithID(m_userId, user)) {
    ServiceLog(1, u"Sync--> SessionSupervisor::DoPhaseHTTP() User Not Found. (%lu)", m_userId);
    throw MVException(MVERR_OBJECT_NOT_IN_MODEL, 0);
  }
  CeString login = user.GetRegistryEmail();
  CeString password = user.GetRegistryPassword();
  // A stored password that cannot be read is no missing account, and
  // neither is a known account whose password the server refused (cleared
  // below): signing in as another account would change whose content the
  // device holds. The user signs in again.
  const bool refused = password.IsEmpty() && user.GetUserNumber() != 0;
  if (!login.IsEmpty() && (refused || user.IsRegistryPasswordDamaged())) {
    TraceLog::Log(
        u"Sync--> SessionSupervisor::DoPhaseHTTP() the stored account has no password to sign "
        u"in with; the user signs in again",
        1);
    throw MVException(MVERR_NO_ACCOUNT_DATA, 0);
  }
  // While no account is stored the device signs in with the fallback
  // account of the settings, and keeps none of its ids. An address without
  // a password and without a known account is one typed for a
  // forgotten-password lookup.
  const bool fallback = login.IsEmpty() || password.IsEmpty();
  if (fallback) {
    CAppSettings* settings = CAppSettings::Instance();
    login = settings->GetFallbackEmail();
    password = settings->GetFallbackPassword();
  }

  std::unique_ptr<HTTPRequest> request = m_factory.CreateRequest();
  request->SetURL(MakeServerURL());
  request->SetPath(kPath);
  request->SetMethod(u"POST");
  request->GetHeaders().Add(u"Content-Type", u"application/x-www-form-urlencoded");
  request->SetBody(FormField("login", login) + "&" + FormField("password", password));
  m_response = m_factory.CreateResponse();

  CheckCancel(cancel);
  Report(engine, 33, objectId);
  m_transaction->Start(*request, cancel);
  CheckCancel(cancel);
  Report(engine, 66, objectId);
  m_transaction->FillResponse(*m_response, cancel);
  if (m_response->GetCode() == 401) {
    // The screens ask for the password again.
    User::ClearPassword();
  }
  CheckForErrors(*m_response);
  // The session goes on in the copies of the service that follow.
  sessioncookie::Keep(request->GetURL());

  CheckCancel(cancel);
  ParseResponse(m_response->GetBodyText());
  Report(engine, 100, objectId);
  if (!fallback) SaveAccountIds();
  SetPhase(1);
}

void SessionSupervisor::ParseResponse(const char* body) {
  Scoper scope("SessionSupervisor::ParseResponse()");
  TiXmlDocument document;
  document.Parse(body != nullptr ? body : "");
  const TiXmlElement* root = document.RootElement();
  if (root == nullptr || root->ValueStr() != "user") {
    TraceLog::Log(u"Sync--> SessionSupervisor::ParseResponse() Couldn't parse the server response",
                  1);
    throw MVException(MVERR_NO_USER_ELEMENT, 0);
  }
  m_userNumber = ReadNumber(root, "user_id");
  m_profileNumber = ReadNumber(root, "profile_id");
}

// The server's numbers are kept whole: they name the account in the
// server's addresses, and a number beyond an object id's 19 bits must not
// stand for another account.
void SessionSupervisor::SaveAccountIds() {
  Profile profile;
  m_data.GetProfileWithID(0, profile);
  User user;
  m_data.GetUserWithID(m_userId, user);
  if (m_profileNumber == 0) {
    TraceLog::Log(u"SessionSupervisor::DoPhaseHTTP() bad profile", 1);
    throw MVException(MVERR_NO_OBJECT_ID, 0);
  }
  Profile saved(m_profileNumber, m_userNumber, profile.GetCategoryOrder(), profile.GetTransDate(),
                profile.AreSubscriptionsChanged(), profile.IsOrderChanged());
  saved.DoSave();
  if (m_userNumber == 0) {
    TraceLog::Log(u"SessionSupervisor::DoPhaseHTTP() bad user2", 1);
    throw MVException(MVERR_NO_OBJECT_ID, 0);
  }
  User updated(user.GetEmail(), user.GetPassword(), user.GetZip(), user.GetDateOfBirth(),
               user.GetSex(), user.GetDataFlag(), user.GetPhoneType(), user.GetPlatformType(),
               user.GetOsVersion(), user.GetSponsorId(), user.GetPhoneNumber(), user.GetSaveTime(),
               m_userNumber, user.GetRegistryEmail(), user.GetRegistryPassword());
  updated.DoSave();
}
