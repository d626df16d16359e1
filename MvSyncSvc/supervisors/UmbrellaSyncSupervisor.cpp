/*
 * Exchanges the user, profile and subscriptions with the server in a single HTTP round trip and
 * stores the answer. DoPhaseHTTP has GenerateUmbrellaSyncXML load m_user, build the form body and
 * set the mode flags, and then picks the method and path from those flags. DoPhaseSaveResponse
 * parses the answer, releases the change files that were delivered, and saves user, profile and
 * widgets in that order. m_changes, m_profileSent and m_subscriptionsSent link the halves: they
 * hold what was read and what was sent, so that changes made during the exchange are kept.
 */
#include "MvSyncSvc/supervisors/UmbrellaSyncSupervisor.h"

#include <tinyxml.h>

#include <cstring>
#include <vector>

#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "MvSyncSvc/http/URL.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"
#include "model/CAppSettings.h"
#include "model/MirevoData.h"
#include "model/ObjectNumber.h"
#include "model/Profile.h"
#include "model/StateFile.h"
#include "model/Subscription.h"
#include "server/CRegTrans.h"
#include "server/FormEncoding.h"

namespace {

// Comes without new data: the exchange is finished and nothing needs saving.
constexpr int kStatusNotModified = 304;
constexpr int kStatusFirstSuccess = 200;

// The change files an exchange reads, and deletes once delivered.
constexpr const WCHAR* kTransDate = subchanges::kTransDateFile;
constexpr const WCHAR* kChanges = subchanges::kChangesFile;
constexpr const WCHAR* kSubsChanged = subchanges::kSubsChangedFile;
constexpr const WCHAR* kOrderChanged = subchanges::kOrderChangedFile;
constexpr const WCHAR* kOrder = subchanges::kOrderFile;

std::string Narrow(const WCHAR* text) {
  std::string out;
  WideToNarrow(out, text);
  return out;
}

// A form value as it goes out: percent-encoded, 8-bit.
std::string FormValue(const WCHAR* value) {
  // Encoding comes before narrowing, so the narrowing step works on text that is already
  // percent-encoded. A null value is sent as an empty one.
  return Narrow(EncodeFormValue(value == nullptr ? u"" : value).c_str());
}

// Widened first because the encoder takes wide text.
std::string FormValue(const std::string& value) {
  std::u16string wide;
  NarrowToWide(wide, value.c_str());
  return FormValue(wide.c_str());
}

std::string Decimal(long value) { return std::to_string(value); }

// A character of 0 stands for an unset field and gives an empty value, rather than a zero byte
// inside the form body.
std::string Character(char c) { return c == 0 ? std::string() : std::string(1, c); }

// An attribute value of the user-request document.
std::string XmlValue(const std::string& value) {
  // One pass over the input, so the ampersand of an inserted entity is not escaped again: a<b&c
  // becomes a&lt;b&amp;c. The apostrophe can stay as it is because Attribute puts values in double
  // quotes.
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

// Brings its own leading space, so calls can be chained directly after an element name.
std::string Attribute(const char* name, const std::string& value) {
  return std::string(" ") + name + "=\"" + XmlValue(value) + "\"";
}

// Null gives an empty string, which lets the parsing code below pass an attribute or text that may
// be absent without testing it first.
CeString Widened(const char* text) {
  std::u16string wide;
  NarrowToWide(wide, text == nullptr ? "" : text);
  return CeString(wide.c_str());
}

void LogText(const WCHAR* head, const std::string& text, int level) {
  std::u16string wide;
  NarrowToWide(wide, text.c_str());
  TraceLog::Log((std::u16string(head) + wide).c_str(), level);
}

}  // namespace

// One transaction serves the object's whole life, while request and response are made new for each
// exchange. The data and factory objects are held by pointer and must outlive the supervisor.
UmbrellaSyncSupervisor::UmbrellaSyncSupervisor(DWORD ignored, MirevoData& data,
                                               PlatformFactory& factory)
    : m_transaction(factory.CreateTransaction()), m_factory(&factory), m_data(&data) {}

UmbrellaSyncSupervisor::~UmbrellaSyncSupervisor() = default;

int UmbrellaSyncSupervisor::GetPhase() {
  return GetStep() == kStepExchange ? kPhasePlace : kPhaseNone;
}

// Outside the exchange step there is nothing to wait for, hence 0.
DWORD UmbrellaSyncSupervisor::GetPhaseTimeout() {
  return GetStep() == kStepExchange ? kExchangePhaseMs : 0;
}

// Sending and saving happen in one call and share m_response. An exception from the first half
// skips the second, so a failed exchange stores nothing and deletes no change file.
void UmbrellaSyncSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                              const CancelFlag* cancel) {
  Scoper scope("UmbrellaSyncSupervisor::PerformNextPhase()");
  if (GetStep() != kStepExchange) return;
  DoPhaseHTTP(engine, objectId, cancel);
  DoPhaseSaveResponse(engine, objectId);
}

void UmbrellaSyncSupervisor::Progress(SyncStates* engine, DWORD objectId, int percent) {
  Report(engine, percent, objectId);
}

void UmbrellaSyncSupervisor::DoPhaseHTTP(SyncStates* engine, DWORD objectId,
                                         const CancelFlag* cancel) {
  Scoper scope("UmbrellaSyncSupervisor::DoPhaseHTTP()");
  Progress(engine, objectId, 10);
  m_response = m_factory->CreateResponse();

  const URL server = MakeServerURL();
  std::unique_ptr<HTTPRequest> request = m_factory->CreateRequest();
  // Starts from the request's own URL and overwrites the server parts. The port is replaced only
  // when the server address names one; otherwise the one already there stands.
  URL address = request->GetURL();
  address.SetScheme(server.GetScheme().c_str());
  address.SetHost(server.GetHost().c_str());
  if (!server.GetPort().empty()) address.SetPort(server.GetPort().c_str());
  CheckCancel(cancel);

  std::string body;
  // Has to run before the method is chosen: it loads m_user and sets the mode flags tested below.
  // In fetch and no-user mode it leaves the body empty.
  GenerateUmbrellaSyncXML(body, engine, objectId);
  request->GetHeaders().Add(u"Accept", u"application/xml");
  request->GetHeaders().Add(u"Content-Type", u"application/x-www-form-urlencoded");
  CheckCancel(cancel);

  const DWORD userNumber = m_user.GetUserNumber();
  std::u16string path;
  std::u16string query;
  // The flags decide the request. Creating is POST /users; fetching user 42 is GET /users/42 with
  // umbrella_sync=1 as query; an update is PUT /users/42 with the form body. No-user mode sends
  // nothing.
  if (m_createMode) {
    request->SetMethod(u"POST");
    path = u"/users";
    request->SetBody(body);
  } else if (m_fetchMode) {
    // Number 0 means no account number is known, and /users/0 must not be asked for.
    if (userNumber == 0) {
      Scoper bad("Sync--> UmbrellaSyncSupervisor::DoPhaseHTTP() bad user1");
      throw MVException(MVERR_NO_OBJECT_ID, 0);
    }
    request->SetMethod(u"GET");
    FormatString(path, u"/users/%u", userNumber);
    query = u"umbrella_sync=1";
  } else if (m_noUserMode) {
    // Cleared before the throw, so the next attempt judges the stored user afresh, for instance
    // after a sign-in.
    m_noUserMode = false;
    throw MVException(MVERR_NO_ACCOUNT_DATA, 0);
  } else {
    // An account with e-mail and password but no number has no address to update, so the exchange
    // stops before anything is sent.
    if (userNumber == 0) {
      Scoper bad("Sync--> UmbrellaSyncSupervisor::DoPhaseHTTP() bad user2");
      throw MVException(MVERR_NO_OBJECT_ID, 0);
    }
    request->SetMethod(u"PUT");
    FormatString(path, u"/users/%u", userNumber);
    request->SetBody(body);
  }
  address.SetPath(path.c_str());
  address.SetQuery(query.c_str());
  request->SetURL(address);
  Progress(engine, objectId, 50);

  m_transaction->Start(*request, cancel);
  // The answer is read whole even when a stop comes meanwhile: the server
  // has already applied the exchange.
  m_transaction->FillResponse(*m_response, nullptr);
  CheckForErrors(*m_response);
  Progress(engine, objectId, 60);
  // Only codes below 200 are caught here; 304 passes, and error codes are the business of
  // CheckForErrors above.
  if (m_response->GetCode() < kStatusFirstSuccess) {
    throw MVException(MVERR_HTTP_STATUS, m_response->GetCode());
  }
  // PerformNextPhase still calls DoPhaseSaveResponse after this. With an empty body it parses
  // nothing, so the change files stay, but the pending registration is cleared.
  if (m_response->GetCode() == kStatusNotModified) SetPhase(kStepDone);
}

// Decides the mode from what is stored and, where there is something to send, writes the form
// body. The early returns leave the body empty and tell DoPhaseHTTP by flag what to do instead.
void UmbrellaSyncSupervisor::GenerateUmbrellaSyncXML(std::string& body, SyncStates* engine,
                                                     DWORD objectId) {
  Scoper scope("UmbrellaSyncSupervisor::GenerateUmbrellaSyncXML()");
  body.clear();
  m_data->GetUserWithID(0, m_user);
  const std::string registrationEmail = Narrow(m_user.GetEmail());
  // Without a registration e-mail there are no user details to send. A known number means they can
  // be fetched from the server; number 0 means there is no user at all.
  if (registrationEmail.empty()) {
    if (m_user.GetUserNumber() == 0) {
      m_noUserMode = true;
    } else {
      m_fetchMode = true;
    }
    return;
  }
  // Both parts are needed to count as an account; an e-mail without its password does not.
  const bool haveAccount =
      !m_user.GetRegistryEmail().IsEmpty() && !m_user.GetRegistryPassword().IsEmpty();
  if (!haveAccount && m_user.GetUserNumber() != 0) {
    // A known account whose password was cleared (the server refused it):
    // a new account must not be created for it. Nothing is sent until the
    // user has signed in again.
    TraceLog::Log(
        u"Sync--> UmbrellaSyncSupervisor::GenerateUmbrellaSyncXML() account without "
        u"its password",
        2);
    m_noUserMode = true;
    return;
  }

  // The change files are read under their lock, and what they held is kept
  // to decide later what may be deleted.
  SubChangesLock lock;
  // Taken before the profile and its changes are read, with the lock held to the end of the
  // method, so the content sent and the content compared later belong together.
  m_changes.Take({kTransDate, kChanges, kSubsChanged, kOrderChanged, kOrder});
  Profile profile;
  m_data->GetProfileWithID(0, profile);

  // The personal fields go out only while a registration is flagged as pending. The parts added
  // after this block bring their own ampersand, so they can follow whether or not these fields
  // were written.
  if (CAppSettings::Instance()->IsRegFlagSet()) {
    std::u16string installFolder;
    mvpath().GetInstallDir(installFolder);
    body += "user[email]=" + FormValue(m_user.GetEmail());
    body += "&user[password]=" + FormValue(m_user.GetPassword());
    body += "&user[zip]=" + FormValue(m_user.GetZipText().c_str());
    body += "&user[dob]=" + FormValue(m_user.GetDateOfBirth());
    body += "&user[sex]=" + FormValue(Character(m_user.GetSex()));
    body += "&user[data]=" + FormValue(Character(m_user.GetDataFlag()));
    body += "&user[phone_type]=" + FormValue(m_user.GetPhoneType());
    body += "&user[platform_type]=" + FormValue(m_user.GetPlatformType());
    body += "&user[os_version]=" + FormValue(m_user.GetOsVersion());
    body += "&user[install_location]=" + FormValue(installFolder.c_str());
    body += "&user[sponsor_id]=" + Decimal(m_user.GetSponsorId());
    body += "&user[ms]=S&user[phone_number]=" + FormValue(m_user.GetPhoneNumber());
  }
  body += "&umbrella_sync=1";
  // Without an account the user number is known to be 0 here, as a numbered user without
  // credentials has already left above. That makes creating an account the right request.
  if (haveAccount) {
    const DWORD profileNumber = m_user.GetProfileNumber();
    // An update must name its profile; the throw comes before anything has been sent.
    if (profileNumber == 0) {
      Scoper bad("Sync--> UmbrellaSyncSupervisor::GenerateUmbrellaSyncXML() bad prof");
      throw MVException(MVERR_NO_OBJECT_ID, 0);
    }
    body += "&profile_id=" + std::to_string(profileNumber) + "&commit=Update";
  } else {
    m_createMode = true;
    body += "&commit=Create";
  }
  // The double quotes are part of the value and are encoded along with it.
  if (!m_user.GetSaveTime().IsEmpty()) {
    body += "&save_time=" + FormValue("\"" + Narrow(m_user.GetSaveTime()) + "\"");
  }
  Progress(engine, objectId, 20);

  // Nothing changed locally, so an empty request document goes out. Neither sent flag is set on
  // this path, and ReleaseDeliveredChanges then has nothing to delete.
  if (!profile.AreSubscriptionsChanged() && !profile.IsOrderChanged()) {
    body += "&request_xml=" + FormValue("<user-request></user-request>");
    return;
  }
  std::string document;
  // Mind the argument order: the order flag governs the profile part, the subscription flag the
  // subs part.
  BuildUserRequest(profile, profile.IsOrderChanged(), profile.AreSubscriptionsChanged(), document);
  Progress(engine, objectId, 30);
  body += "&request_xml=" + FormValue(document);
  Progress(engine, objectId, 40);
}

// Writes the document and records in m_profileSent and m_subscriptionsSent which parts really went
// in; ReleaseDeliveredChanges relies on those flags. A part written without its flag would be sent
// again at the next exchange.
void UmbrellaSyncSupervisor::BuildUserRequest(const Profile& profile, bool withProfile,
                                              bool withSubscriptions, std::string& document) {
  const std::string saveTime = Narrow(profile.GetTransDate());
  document = "<user-request>";
  if (withProfile) {
    m_profileSent = true;
    document += "<profile" + Attribute("save_time", saveTime) + "><categoryOrder>";
    const std::vector<LONG>& order = profile.GetCategoryOrder();
    // The position is the index in the list, counted from 0: an order of 7, 3 gives id 7 position
    // 0 and id 3 position 1.
    for (size_t i = 0; i < order.size(); ++i) {
      document += "<category" + Attribute("id", Decimal(order[i])) +
                  Attribute("position", Decimal(static_cast<long>(i))) + "/>";
    }
    document += "</categoryOrder></profile>";
  }
  std::vector<Subscription> changes;
  if (withSubscriptions) {
    m_data->GetChangedSubscriptionsForProfile(profile.GetProfileNumber(), changes);
  }
  // The profile may be flagged as changed while the lookup returns no records. No subs element is
  // written then and the flag stays unset, so the subscription change files are not deleted.
  if (!changes.empty()) {
    m_subscriptionsSent = true;
    document += "<subs" + Attribute("save_time", saveTime) + ">";
    for (const Subscription& change : changes) {
      const DWORD widgetNumber = GetObjIDIndex(change.GetWidgetID());
      // One widget without a number stops the whole exchange, still before sending, so the change
      // files remain for another attempt.
      if (widgetNumber == 0) {
        Scoper bad("Sync--> UmbrellaSyncSupervisor::GenerateUmbrellaSyncXML() bad widget");
        throw MVException(MVERR_NO_OBJECT_ID, 0);
      }
      document += "<widget" + Attribute("widget_id", std::to_string(widgetNumber)) +
                  Attribute("widget_state", Narrow(change.GetState())) + "><preferences>";
      // A widget can hold several groups of preferences; each group becomes one pref element with
      // a field per name and value. SaveSubscriptions reads the same layout back.
      for (const NameValueList& entry : change.GetPrefs()) {
        document += "<pref>";
        for (int i = 0; i < entry.GetCount(); ++i) {
          document += "<field" + Attribute("name", Narrow(entry.GetAt(i).GetName())) +
                      Attribute("value", Narrow(entry.GetAt(i).GetValue())) + "/>";
        }
        document += "</pref>";
      }
      document += "</preferences> </widget>";
    }
    document += "</subs></user-request>";
  } else {
    document += "</user-request>";
  }
}

void UmbrellaSyncSupervisor::DoPhaseSaveResponse(SyncStates* engine, DWORD objectId) {
  Scoper scope("UmbrellaSyncSupervisor::DoPhaseSaveResponse()");
  Progress(engine, objectId, 70);
  const char* body = m_response->GetBodyText();
  // Copied out of the response, with a null body treated like an empty one.
  m_answerText = body == nullptr ? "" : body;
  if (!m_answerText.empty()) {
    LogText(u"Sync--> UmbrellaSyncSupervisor::DoPhaseSaveResponse() response:\n\n",
            m_answerText + "\n", 4);
    SaveUmbrellaSyncXML(m_answerText, engine, objectId);
  } else {
    TraceLog::Log(u"Sync--> UmbrellaSyncSupervisor::DoPhaseSaveResponse() response empty", 4);
  }
  // A new account exists on the server now; the sync thread signs in with it.
  if (m_createMode) throw MVException(MVERR_NO_ACCOUNT_DATA, 0);
  // Skipped after an account creation, because of the throw above: the registration flag then
  // stays set here and the step does not move to done.
  Progress(engine, objectId, 100);
  // The account is as the server has it now: no registration of the
  // device waits to be sent, and nothing may send one again.
  CAppSettings::Instance()->ClearRegFlag();
  CRegTrans::ClearPending();
  SetPhase(kStepDone);
}

// Applies the answer in a fixed order: release the change files, take the user, save the profile,
// save the widgets. Text that does not parse throws before any of this, so the change files
// survive a garbled answer.
void UmbrellaSyncSupervisor::SaveUmbrellaSyncXML(const std::string& text, SyncStates* engine,
                                                 DWORD objectId) {
  Scoper scope("UmbrellaSyncSupervisor::SaveUmbrellaSyncXML()");
  TiXmlDocument document;
  document.Parse(text.c_str());
  if (document.Error()) {
    TiXmlPrinter printer;
    document.Accept(&printer);
    LogText(u"Parsed XML ", printer.CStr(), 4);
    LogText(u"Original XML String ", text, 4);
    throw MVException(MVERR_XML_PARSE, 0);
  }
  // An answer that parses is taken as the sign that the changes arrived. It comes before saving,
  // so a failure further down does not cause them to be sent twice.
  ReleaseDeliveredChanges();

  TiXmlElement* root = document.FirstChildElement("user-response");
  // Well-formed XML with another root is logged and otherwise passed over; the exchange still
  // counts as finished.
  if (root == nullptr) {
    LogText(u"Sync--> UmbrellaSyncSupervisor::SaveUmbrellaSyncXML() no head ", text, 4);
    return;
  }
  // Must precede SaveProfile, which needs this number for the profile and writes the updated
  // m_user to storage.
  const DWORD userNumber = TakeRegisteredUser(*root);
  Progress(engine, objectId, 80);
  if (TiXmlElement* profile = root->FirstChildElement("profile")) SaveProfile(*profile, userNumber);
  Progress(engine, objectId, 90);
  // A missing subs element leaves the status file alone, whereas one without widgets empties it.
  if (TiXmlElement* subs = root->FirstChildElement("subs")) SaveSubscriptions(*subs);
}

// Deletes the change files of the parts that were sent, on condition that they still hold what
// m_changes read. The date file belongs to both parts and goes with either.
void UmbrellaSyncSupervisor::ReleaseDeliveredChanges() {
  if (!m_profileSent && !m_subscriptionsSent) return;
  std::vector<const WCHAR*> delivered{kTransDate};
  if (m_subscriptionsSent) {
    delivered.push_back(kChanges);
    delivered.push_back(kSubsChanged);
  }
  if (m_profileSent) delivered.push_back(kOrderChanged);
  bool deleted = false;
  // The list is passed in braces, so its length is fixed in the source and each size needs its own
  // call. Order alone gives 2 files, subscriptions alone 3, both together 4; the early return
  // above rules out fewer than 2.
  switch (delivered.size()) {
    case 4:
      deleted =
          m_changes.DeleteIfUnchanged({delivered[0], delivered[1], delivered[2], delivered[3]});
      break;
    case 3:
      deleted = m_changes.DeleteIfUnchanged({delivered[0], delivered[1], delivered[2]});
      break;
    default:
      deleted = m_changes.DeleteIfUnchanged({delivered[0], delivered[1]});
      break;
  }
  if (!deleted) {
    TraceLog::Log(
        u"Sync--> UmbrellaSyncSupervisor::SaveUmbrellaSyncXML() changes saved "
        u"meanwhile are kept for the next exchange",
        2);
  }
}

// Merges the answer into m_user in memory and returns the resulting user number. Storing is left
// to SaveProfile.
DWORD UmbrellaSyncSupervisor::TakeRegisteredUser(TiXmlElement& root) {
  // The user as stored, changed by what the server answers; a field the
  // answer leaves out keeps its value.
  CeString email = m_user.GetEmail();
  CeString password = m_user.GetPassword();
  CeString dateOfBirth = m_user.GetDateOfBirth();
  char sex = m_user.GetSex();
  char dataFlag = m_user.GetDataFlag();
  LONG zip = m_user.GetZip();
  DWORD userNumber = m_user.GetUserNumber();
  CeString accountEmail = m_user.GetRegistryEmail();
  CeString accountPassword = m_user.GetRegistryPassword();

  if (TiXmlElement* registered = root.FirstChildElement("user-registered")) {
    if (const char* value = GetChildText(registered, "data")) dataFlag = value[0];
    if (const char* value = GetChildText(registered, "dob")) dateOfBirth = Widened(value);
    if (const char* value = GetChildText(registered, "email")) email = Widened(value);
    if (const char* value = GetChildText(registered, "id")) {
      DWORD number = 0;
      // An id that does not parse leaves the stored number in place.
      if (ParsePlainDecimal(value, number)) userNumber = number;
    }
    if (const char* value = GetChildText(registered, "sex")) sex = value[0];
    if (const char* value = GetChildText(registered, "zip")) zip = Widened(value).ToLong();
    // A fetch starts from a user without registration details, so the stored account e-mail and
    // password fill them in, the e-mail even over one in the answer.
    if (m_fetchMode) {
      email = accountEmail;
      password = accountPassword;
    }
  }
  // From here on the registration credentials are the account credentials too. After a creation
  // this is what makes the next exchange an update: number 0 with an e-mail becomes, say, number
  // 42 with a complete account.
  accountEmail = email;
  accountPassword = password;
  // The user is built anew from the merged values. No profile number is among them; SaveProfile
  // sets it before saving.
  m_user = User(email, password, zip, dateOfBirth, sex, dataFlag, m_user.GetPhoneType(),
                m_user.GetPlatformType(), m_user.GetOsVersion(), m_user.GetSponsorId(),
                m_user.GetPhoneNumber(), m_user.GetSaveTime(), userNumber, accountEmail,
                accountPassword);
  return userNumber;
}

// Combines the server's profile number and category order with the locally stored rest, then saves
// user and profile together.
void UmbrellaSyncSupervisor::SaveProfile(TiXmlElement& profileElement, DWORD userNumber) {
  Profile current;
  m_data->GetProfileWithID(0, current, userNumber);
  DWORD profileNumber = 0;
  ParsePlainDecimal(GetChildText(&profileElement, "id"), profileNumber);
  std::vector<LONG> order = current.GetCategoryOrder();
  TiXmlElement* categoryOrder = profileElement.FirstChildElement("categoryOrder");
  TiXmlElement* first =
      categoryOrder != nullptr ? categoryOrder->FirstChildElement("category") : nullptr;
  // The server's order replaces the local one as a whole, and only if it names at least one
  // category; otherwise the local order stays.
  if (first != nullptr) {
    order.clear();
    for (TiXmlNode* node = first; node != nullptr; node = node->NextSibling()) {
      TiXmlElement* category = node->ToElement();
      // Siblings can also be comments or text, which are not elements and are passed over. The
      // same test appears in the widget loops below.
      if (category == nullptr) continue;
      order.push_back(Widened(category->Attribute("id")).ToLong());
    }
  }
  // The date and both change flags come from the stored profile, not from the answer, so changes
  // not yet delivered are not forgotten by this save.
  Profile profile(profileNumber, userNumber, order, current.GetTransDate(),
                  current.AreSubscriptionsChanged(), current.IsOrderChanged());
  m_user.SetProfileNumber(profileNumber);
  m_user.SetProfileID(profile.GetId());
  // Both numbers are checked before the first save, so neither the user nor the profile is written
  // with a number of 0. m_user has been altered in memory by then.
  if (profileNumber == 0) {
    Scoper bad("Sync--> UmbrellaSyncSupervisor::SaveUmbrellaSyncXML() bad profile");
    throw MVException(MVERR_NO_OBJECT_ID, 0);
  }
  if (userNumber == 0) {
    Scoper bad("Sync--> UmbrellaSyncSupervisor::SaveUmbrellaSyncXML() bad user");
    throw MVException(MVERR_NO_OBJECT_ID, 0);
  }
  m_user.DoSave();
  profile.DoSave();
}

// Works in two passes: it first reads the widgets into records, then saves them and writes the
// status file. The count at the head of that file is known only after the first pass.
void UmbrellaSyncSupervisor::SaveSubscriptions(TiXmlElement& subs) {
  const std::u16string statusPath = subchanges::DataFilePath(subchanges::kStatusFile);
  TiXmlElement* firstWidget = subs.FirstChildElement("widget");
  // No subscribed widgets: the status file is replaced by an empty one, so it does not go on
  // naming the earlier ones.
  if (firstWidget == nullptr) {
    statefile::Replace(statusPath.c_str(), std::string());
    return;
  }
  std::vector<Subscription> records;
  for (TiXmlNode* node = firstWidget; node != nullptr; node = node->NextSibling()) {
    TiXmlElement* widget = node->ToElement();
    if (widget == nullptr) continue;
    DWORD number = 0;
    // A widget id that is not a plain number or does not fit an object id
    // names no widget of this device.
    if (!ParseObjectNumber(widget->Attribute("widget_id"), number, u"subscribed widget")) {
      Scoper bad("Sync--> UmbrellaSyncSupervisor::SaveUmbrellaSyncXML() bad sub");
      // A bad entry costs only itself; it is left out of the records and thus out of the count,
      // and the remaining widgets are still saved.
      continue;
    }
    Subscription record(number);
    record.SetApi(Widened(widget->Attribute("api")).ToLong());
    TiXmlElement* preferences = widget->FirstChildElement("preferences");
    // Widgets without preferences are normal: the null pointer makes the loop below run zero times
    // and the record is kept.
    TiXmlElement* pref = preferences != nullptr ? preferences->FirstChildElement("pref") : nullptr;
    for (TiXmlNode* prefNode = pref; prefNode != nullptr; prefNode = prefNode->NextSibling()) {
      TiXmlElement* entryElement = prefNode->ToElement();
      if (entryElement == nullptr) continue;
      NameValueList entry;
      for (TiXmlNode* fieldNode = entryElement->FirstChildElement("field"); fieldNode != nullptr;
           fieldNode = fieldNode->NextSibling()) {
        TiXmlElement* field = fieldNode->ToElement();
        if (field == nullptr) continue;
        // A field lacking its name or value is added with empty text in that place.
        entry.Add(Widened(field->Attribute("name")), Widened(field->Attribute("value")));
      }
      record.SetPrefs(entry);
    }
    records.push_back(record);
  }
  // Quoted values separated by commas, the count first: widgets 15 and 9 give "2","15","9".
  std::string line = "\"" + std::to_string(records.size()) + "\"";
  for (Subscription& record : records) {
    line += ",\"" + std::to_string(GetObjIDIndex(record.GetWidgetID())) + "\"";
    record.DoSave();
  }
  // Written after the records, so the numbers it lists have had their save call. A failed write is
  // logged but does not fail the exchange, and the records saved above remain.
  if (!statefile::Replace(statusPath.c_str(), line)) {
    TraceLog::Log(
        u"Sync--> UmbrellaSyncSupervisor::SaveUmbrellaSyncXML() status file not "
        u"written",
        1);
    return;
  }
  LogText(u"Sync--> UmbrellaSyncSupervisor::SaveUmbrellaSyncXML() subs being saved:", line, 4);
}
