/*
 * Answers questions about the catalogue, the user, the profile and the subscriptions, and records
 * pending subscription changes in the registry. Catalogue queries start at GetFirstNode, which
 * parses the file once and keeps it in m_document until ClearWidgetXML; the other queries read
 * their files and registry values afresh. Subscription lookups compare ids with the widget numbers
 * of the status file. Pending changes are one subkey per object id: the Report methods write it
 * with state 0, GetSubChangesAt finds it by state, and SetSubChangeTo moves it on or deletes it,
 * each under the named mutex in m_mutex.
 */
#include "model/MirevoData.h"

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/CCsvObj.h"
#include "core/CDateTime.h"
#include "core/MVException.h"
#include "core/MutexLocker.h"
#include "core/ObjectId.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "model/CAppSettings.h"
#include "model/CountedFields.h"
#include "model/FormValue.h"
#include "model/ObjectNumber.h"
#include "model/ProtectedValue.h"
#include "model/StateFile.h"
#include "model/SubChanges.h"

namespace {

// An absent attribute and an empty one both come back as empty text, so callers need only IsEmpty
// to reject either.
CeString Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  CeString text;
  text = value != nullptr ? value : "";
  return text;
}

bool IsTrueText(const CeString& text) { return text == u"1" || text == u"true"; }

// The catalogue's own categories and widgets: elements only, in document
// order.
const TiXmlElement* FirstElement(const TiXmlNode* parent, const char* name) {
  return parent->FirstChildElement(name);
}

}  // namespace

MirevoData::MirevoData() {
  Scoper scope("MirevoData::MirevoData()");
  // If another program has already made the mutex, CreateMutexW opens that one, which counts as
  // success. FALSE leaves it unowned, so that an instance does not block the store merely by
  // existing.
  m_mutex = CreateMutexW(nullptr, FALSE, subchanges::kMutexName);
  if (m_mutex == nullptr) {
    throw MVException(MVERR_SUBCHANGES_MUTEX, static_cast<LONG>(GetLastError()));
  }
  FormatString(m_subChangesPath, u"%s%s", kProductKeyPath, kSubChangesKey);
}

MirevoData::~MirevoData() { CloseHandle(m_mutex); }

std::u16string MirevoData::DataFile(const WCHAR* name) const {
  std::u16string folder;
  m_path.GetDataDir(folder);
  std::u16string path;
  mvpath::Join(folder.c_str(), name, path);
  return path;
}

// The storage test comes before the cached document, so even a parsed catalogue is withheld while
// IsStorageSafe says no. The element returned belongs to the document and must not be used after
// ClearWidgetXML.
TiXmlElement* MirevoData::GetFirstNode() {
  Scoper scope("MirevoData::GetFirstNode()");
  if (!CAppSettings::Instance()->IsStorageSafe()) return nullptr;
  // m_document is set even when the load fails, so later calls skip this block and
  // m_documentFailed alone turns them away, without another read of the file.
  if (!m_document) {
    m_document = std::make_unique<TiXmlDocument>();
    std::u16string line;
    TraceLog::Log(FormatString(line,
                               u"MirevoData::GetFirstNode(): Starting widget.xml parse. Tick count "
                               u"is %d",
                               GetTickCount()),
                  4);
    if (!LoadXmlFile(*m_document, DataFile(kCatalogueFile).c_str())) {
      // A catalogue that failed to parse stays unavailable to this instance
      // rather than answering from the part read before the error.
      m_documentFailed = true;
      TraceLog::Log(u"MirevoData::GetFirstNode(): widget.xml not loaded", 1);
      return nullptr;
    }
    TraceLog::Log(FormatString(line,
                               u"MirevoData::GetFirstNode(): Finished widget.xml parse. Tick count "
                               u"is %d",
                               GetTickCount()),
                  4);
  }
  if (m_documentFailed) return nullptr;
  return m_document->FirstChildElement("subscriptions");
}

// Both members are reset together: with the flag left set, GetFirstNode would return null even
// after a good parse.
void MirevoData::ClearWidgetXML() {
  m_document.reset();
  m_documentFailed = false;
}

// An absent bound leaves the default limit in place and its text becomes "0.0" or "100.0". With
// mv_min "2.5", no mv_max and program version 3.1 the test is 2.5 <= 3.1 <= 100.0, so the widget
// is offered. Versions compare as floating-point numbers, not part by part: 2.10 equals 2.1 and
// lies below 2.9.
bool MirevoData::CheckWidgetVersion(const TiXmlElement* widget, CeString& lower, CeString& upper) {
  lower = Attribute(widget, "mv_min");
  upper = Attribute(widget, "mv_max");
  const double version = CAppSettings::Instance()->GetVersion().ToDouble();
  double low = kLowestVersion;
  double high = kHighestVersion;
  if (lower.IsEmpty()) {
    lower = u"0.0";
  } else {
    low = lower.ToDouble();
  }
  if (upper.IsEmpty()) {
    upper = u"100.0";
  } else {
    high = upper.ToDouble();
  }
  return low <= version && version <= high;
}

int MirevoData::GetCategories(std::vector<Category>& categories) {
  Scoper scope("MirevoData::GetCategories()");
  const TiXmlElement* root = GetFirstNode();
  if (root == nullptr) return -1;
  for (const TiXmlElement* category = FirstElement(root, "category"); category != nullptr;
       category = category->NextSiblingElement("category")) {
    const CeString name = Attribute(category, "name");
    DWORD number = 0;
    if (name.IsEmpty() || !ParseObjectNumber(category->Attribute("id"), number, u"category")) {
      continue;
    }
    // One widget that fits the program version is enough to list the category, and the break keeps
    // it from being added twice. Names and ids of widgets are not tested here, so a listed
    // category can still yield no widgets.
    for (const TiXmlElement* widget = FirstElement(category, "widget"); widget != nullptr;
         widget = widget->NextSiblingElement("widget")) {
      CeString lower, upper;
      if (CheckWidgetVersion(widget, lower, upper)) {
        categories.emplace_back(number, name);
        break;
      }
    }
  }
  return 0;
}

// A widget record of element, when its version is offered and its name and
// id are valid.
static bool ReadWidget(MirevoData& data, const TiXmlElement* element, DWORD categoryNumber,
                       Widget& widget) {
  CeString lower, upper;
  // Tested before the id is parsed, because ParseObjectNumber logs what it refuses: a widget that
  // is not on offer makes no log line. The caller's record is assigned only after every test has
  // passed.
  if (!data.CheckWidgetVersion(element, lower, upper)) return false;
  const CeString name = Attribute(element, "name");
  DWORD number = 0;
  if (name.IsEmpty() || !ParseObjectNumber(element->Attribute("id"), number, u"widget")) {
    return false;
  }
  widget = Widget(categoryNumber, Attribute(element, "desc"), name, number,
                  Attribute(element, "version"), Attribute(element, "live") == u"1",
                  IsTrueText(Attribute(element, "package")));
  return true;
}

int MirevoData::GetWidgetsForCategory(DWORD categoryId, std::vector<Widget>& widgets) {
  Scoper scope("MirevoData::GetWidgetsForCategory()");
  const TiXmlElement* root = GetFirstNode();
  if (root == nullptr) return -1;
  // Setting the kind bits on both sides lets a bare 5 and the category object id made from 5 match
  // the same element.
  const DWORD wanted = categoryId | OBJKIND_CATEGORY;
  for (const TiXmlElement* category = FirstElement(root, "category"); category != nullptr;
       category = category->NextSiblingElement("category")) {
    DWORD number = 0;
    if (!ParseObjectNumber(category->Attribute("id"), number, u"category")) continue;
    if ((number | OBJKIND_CATEGORY) != wanted) continue;
    // The first category with the wanted id ends the search, named or not. A result of 0 with
    // nothing added can thus mean a nameless category, an unknown one or one without fitting
    // widgets.
    if (Attribute(category, "name").IsEmpty()) return 0;
    for (const TiXmlElement* element = FirstElement(category, "widget"); element != nullptr;
         element = element->NextSiblingElement("widget")) {
      Widget widget;
      if (ReadWidget(*this, element, GetObjIDIndex(categoryId), widget)) widgets.push_back(widget);
    }
    return 0;
  }
  return 0;
}

bool MirevoData::GetWidgetWithID(DWORD widgetId, Widget& widget) {
  Scoper scope("MirevoData::GetWidgetWithID()");
  const TiXmlElement* root = GetFirstNode();
  if (root == nullptr) return false;
  const DWORD wanted = GetObjIDIndex(widgetId);
  for (const TiXmlElement* category = FirstElement(root, "category"); category != nullptr;
       category = category->NextSiblingElement("category")) {
    DWORD categoryNumber = 0;
    if (Attribute(category, "name").IsEmpty() ||
        !ParseObjectNumber(category->Attribute("id"), categoryNumber, u"category")) {
      continue;
    }
    for (const TiXmlElement* element = FirstElement(category, "widget"); element != nullptr;
         element = element->NextSiblingElement("widget")) {
      DWORD number = 0;
      // ParsePlainDecimal refuses in silence, so a search does not log the bad ids it passes. An
      // id "0" could match here when 0 is wanted, but ReadWidget refuses it.
      if (!ParsePlainDecimal(element->Attribute("id"), number) || number != wanted) continue;
      // A match that ReadWidget refuses does not end the search: the same id may stand again
      // further on with version bounds that fit.
      if (ReadWidget(*this, element, categoryNumber, widget)) return true;
    }
  }
  return false;
}

bool MirevoData::GetCategoryWithID(DWORD categoryId, Category& category) {
  std::vector<Category> categories;
  GetCategories(categories);
  for (const Category& candidate : categories) {
    if (candidate.GetId() == categoryId) {
      category = candidate;
      return true;
    }
  }
  return false;
}

// Categories and widgets share one map, keyed by GetId. Entries already in names stay, except
// where an id met here overwrites them.
void MirevoData::BuildNameMap(std::map<DWORD, CeString>& names) {
  std::vector<Category> categories;
  GetCategories(categories);
  for (const Category& category : categories) {
    names[category.GetId()] = category.GetName();
    std::vector<Widget> widgets;
    GetWidgetsForCategory(category.GetId(), widgets);
    for (const Widget& widget : widgets) names[widget.GetId()] = widget.GetName();
  }
}

// The numbers are kept as decimal text, the form in which Profile::DoSave writes the profile
// number. Zeroing number first lets callers ignore the result and get 0 for an absent or empty
// value. Text without leading digits also gives 0, but with true.
bool MirevoData::ReadRegistryNumber(const WCHAR* name, DWORD& number) {
  number = 0;
  std::u16string text;
  if (!RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(name, text) || text.empty()) {
    return false;
  }
  number = wcstoul(text.c_str(), nullptr, 10);
  return true;
}

User MirevoData::GetUserWithID(DWORD userId) {
  User user;
  GetUserWithID(userId, user);
  return user;
}

// The record takes its values from two places: the form text in the settings, split by
// GetFormValue, and the registry's numbers, e-mail and password. The two e-mails and passwords are
// passed on side by side, not merged. Registry numbers that cannot be read become 0, and the
// result is still true.
bool MirevoData::GetUserWithID(DWORD userId, User& user) {
  Scoper scope("MirevoData::GetUserWithID()");
  CAppSettings* settings = CAppSettings::Instance();
  std::vector<WCHAR> buffer(CAppSettings::kRegisterDataBuffer, 0);
  settings->GetRegisterData(buffer.data(), nullptr);
  const CeString form(buffer.data());

  CeString email, password, zip, dob, sex, data;
  GetFormValue(form, u"user[email]", email);
  GetFormValue(form, u"user[password]", password);
  GetFormValue(form, u"user[zip]", zip);
  GetFormValue(form, u"user[dob]", dob);
  GetFormValue(form, u"user[sex]", sex);
  GetFormValue(form, u"user[data]", data);

  CeString saveTime;
  GetUpdateDate(DataFile(kSaveTimeFile).c_str(), saveTime);

  DWORD profileNumber = 0;
  DWORD userNumber = 0;
  ReadRegistryNumber(CAppSettings::kProfileIdValue, profileNumber);
  ReadRegistryNumber(CAppSettings::kUserIdValue, userNumber);
  std::u16string registryEmail;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER)
      .GetString(CAppSettings::kEmailValue, registryEmail);
  std::u16string registryPassword;
  const bool passwordRead = protectedvalue::Read(CAppSettings::kPasswordValue,
                                                 CAppSettings::kMaxShortValue, registryPassword);

  // Keeps the low byte of the first UTF-16 unit: "M" gives 0x4D, an empty text gives 0.
  auto lowByte = [](const CeString& text) {
    return static_cast<char>(text.IsEmpty() ? 0 : static_cast<const WCHAR*>(text)[0] & 0xFF);
  };
  user = User(email, password, zip.ToLong(), dob, lowByte(sex), lowByte(data),
              settings->GetPhoneType(), settings->GetPlatformType(), settings->GetOsVersion(),
              settings->GetSponsorID().ToLong(), settings->GetPhoneNumber(), saveTime, userNumber,
              CeString(registryEmail.c_str()), CeString(registryPassword.c_str()));
  // The id may be the kind alone when the number does not fit, so the whole number is stored
  // beside it. GetSubscriptionWithID uses that number to tell whether there is a profile.
  user.SetProfileID(MakeRecordId(profileNumber, OBJKIND_PROFILE));
  user.SetProfileNumber(profileNumber);
  // A failed read alone does not prove damage, so the flag needs IsDamaged to confirm it.
  user.SetRegistryPasswordDamaged(!passwordRead &&
                                  protectedvalue::IsDamaged(CAppSettings::kPasswordValue));
  return true;
}

void MirevoData::GetUsers(std::vector<User>& users) {
  User user;
  if (GetUserWithID(0, user)) users.push_back(user);
}

bool MirevoData::GetProfileWithID(DWORD profileId, Profile& profile, DWORD userNumber) {
  Scoper scope("MirevoData::GetProfileWithID()");
  DWORD profileNumber = 0;
  ReadRegistryNumber(CAppSettings::kProfileIdValue, profileNumber);
  if (userNumber == 0) ReadRegistryNumber(CAppSettings::kUserIdValue, userNumber);
  std::vector<LONG> order;
  GetMashupCategoryOrder(profileId, order);
  CeString date;
  GetUpdateDate(DataFile(subchanges::kTransDateFile).c_str(), date);
  bool subscriptionsChanged = false;
  bool orderChanged = false;
  GetIsUpdated(DataFile(subchanges::kSubsChangedFile).c_str(), subscriptionsChanged);
  GetIsUpdated(DataFile(subchanges::kOrderChangedFile).c_str(), orderChanged);
  profile = Profile(profileNumber, userNumber, std::move(order), date, subscriptionsChanged,
                    orderChanged);
  return true;
}

void MirevoData::GetProfilesForUser(DWORD userId, std::vector<Profile>& profiles) {
  // A user object id stands for its number.
  if (GetObjectKind(userId) == OBJKIND_USER) userId = GetObjIDIndex(userId);
  Profile profile;
  if (GetProfileWithID(0, profile, userId)) profiles.push_back(profile);
}

// Reads the kind of line that Profile::BuildOrderLine builds, a count and then the ids:
// "2","7","12" gives 7 and 12. The ids are appended, and order stays as it was when the file or
// its first line is missing.
void MirevoData::GetMashupCategoryOrder(DWORD profileId, std::vector<LONG>& order) {
  std::string bytes;
  CeString line;
  if (!statefile::ReadAll(DataFile(subchanges::kOrderFile).c_str(), bytes) ||
      !statefile::FirstNarrowLine(bytes, line)) {
    return;
  }
  for (const CeString& field : ReadCountedFields(line)) {
    order.push_back(field.ToLong());
  }
}

void MirevoData::GetSubscriptionsForProfile(DWORD profileId,
                                            std::vector<Subscription>& subscriptions) {
  for (DWORD number : SubscribedWidgetNumbers()) {
    subscriptions.emplace_back(MakeObjID(number, OBJKIND_WIDGET));
  }
}

// The widget numbers of the subscription status file, in its order. The
// lookups below need only these, not a whole record (with its folder) for
// every subscription they pass over.
std::vector<DWORD> MirevoData::SubscribedWidgetNumbers() {
  std::vector<DWORD> numbers;
  std::string bytes;
  CeString line;
  if (!statefile::ReadAll(DataFile(subchanges::kStatusFile).c_str(), bytes) ||
      !statefile::FirstNarrowLine(bytes, line)) {
    return numbers;
  }
  for (const CeString& field : ReadCountedFields(line)) {
    DWORD number = 0;
    if (!ParseObjectNumber(field, number, u"subscribed widget")) continue;
    numbers.push_back(number);
  }
  return numbers;
}

int MirevoData::GetChangedSubscriptionsForProfile(DWORD profileId,
                                                  std::vector<Subscription>& subscriptions) {
  Scoper scope("MirevoData::GetChangedSubscriptionsForProfile()");
  TiXmlDocument document;
  if (!LoadXmlFile(document, DataFile(subchanges::kChangesFile).c_str())) return -1;
  const TiXmlElement* root = document.FirstChildElement("subs");
  if (root == nullptr) return -1;
  for (const TiXmlElement* element = root->FirstChildElement("widget"); element != nullptr;
       element = element->NextSiblingElement()) {
    DWORD number = 0;
    if (!ParseObjectNumber(element->Attribute("widget_id"), number, u"changed widget")) continue;
    Subscription subscription;
    // Subscription and widget share one number and differ only in kind, which is why the lookups
    // below can compare index numbers alone.
    subscription.SetId(MakeObjID(number, OBJKIND_SUBSCRIPTION));
    subscription.SetWidgetID(MakeObjID(number, OBJKIND_WIDGET));
    subscription.SetApi(Attribute(element, "api").ToLong());
    subscription.SetState(Attribute(element, "widget_state"));
    if (const TiXmlElement* preferences = element->FirstChildElement("preferences")) {
      for (const TiXmlElement* pref = preferences->FirstChildElement("pref"); pref != nullptr;
           pref = pref->NextSiblingElement()) {
        // Each pref element fills a list of its own. A field lacking its name or its value is
        // dropped, so a pref without a complete field hands over an empty list.
        NameValueList entry;
        for (const TiXmlElement* field = pref->FirstChildElement("field"); field != nullptr;
             field = field->NextSiblingElement()) {
          const CeString name = Attribute(field, "name");
          const CeString value = Attribute(field, "value");
          if (!name.IsEmpty() && !value.IsEmpty()) entry.Add(name, value);
        }
        subscription.SetPrefs(entry);
      }
    }
    subscriptions.push_back(subscription);
  }
  return 0;
}

bool MirevoData::GetSubscriptionWithWidgetID(DWORD widgetId, DWORD profileId,
                                             Subscription& subscription) {
  for (DWORD candidate : SubscribedWidgetNumbers()) {
    // Both sides are cut to their index, so a bare number, a widget id and a subscription id with
    // the same number find the same entry.
    if (GetObjIDIndex(candidate) != GetObjIDIndex(widgetId)) continue;
    const DWORD number = GetObjIDIndex(candidate);
    if (number == 0) throw MVException(MVERR_NO_OBJECT_ID, 0);
    subscription = Subscription(number);
    subscription.SetProfileID(profileId);
    return true;
  }
  return false;
}

bool MirevoData::GetSubscriptionWithID(DWORD subscriptionId, Subscription& subscription) {
  User user;
  GetUserWithID(0, user);
  const DWORD profileId = user.GetProfileID();
  const DWORD profileNumber = user.GetProfileNumber();
  for (DWORD candidate : SubscribedWidgetNumbers()) {
    if (GetObjIDIndex(candidate) != GetObjIDIndex(subscriptionId)) continue;
    const DWORD number = GetObjIDIndex(candidate);
    if (number == 0) throw MVException(MVERR_NO_OBJECT_ID, 0);
    Subscription found(number);
    // Reached only once the subscription is found: a missing profile number throws, while an
    // unknown subscription gives false. The number is tested, not the id, because MakeRecordId
    // returns an id even for 0.
    if (profileNumber == 0) throw MVException(MVERR_NO_OBJECT_ID, 0);
    found.SetProfileID(profileId);
    subscription = found;
    return true;
  }
  return false;
}

Subscription MirevoData::GetSubscriptionWithID(DWORD subscriptionId) {
  Subscription subscription;
  if (!GetSubscriptionWithID(subscriptionId, subscription)) {
    std::u16string line;
    TraceLog::Log(FormatString(line,
                               u"Sync-->SubscribedContentSupervisor::SubscribedContentSupervisor() "
                               u"Couldn't find subscription from id 0x%08lx",
                               subscriptionId),
                  1);
    throw MVException(MVERR_OBJECT_NOT_IN_MODEL, static_cast<LONG>(subscriptionId));
  }
  return subscription;
}

void MirevoData::GetUpdateDate(const WCHAR* path, CeString& date) {
  // Cleared first, so that each early return leaves the date empty.
  date.Empty();
  if (!CAppSettings::Instance()->IsStorageSafe()) return;
  std::string bytes;
  if (!statefile::ReadAll(path, bytes)) return;
  CeString text = statefile::Utf16Text(bytes);
  SYSTEMTIME time = {};
  CCsvObj::CsvToSystemTime(text, &time);
  CDateTime stamp;
  stamp.CopyFrom(time);
  stamp.Format(date, CDateTime::kStyleDateTime);
}

// Being able to read the file is what counts, not its content. The flag starts as true, so while
// storage is not safe the answer is that there are changes.
void MirevoData::GetIsUpdated(const WCHAR* path, bool& updated) {
  updated = true;
  if (!CAppSettings::Instance()->IsStorageSafe()) return;
  std::string bytes;
  updated = statefile::ReadAll(path, bytes);
}

// Object id 0x00080005 gives the subkey Sub00080005. The padding to eight hex digits must stay, as
// GetSubkeyID reads back exactly the last eight characters.
const WCHAR* MirevoData::ConstructSubChangeSubkeyName(std::u16string& path, DWORD objectId) {
  return FormatString(path, u"%s\\%s%08x", m_subChangesPath.c_str(), kSubkeyPrefix, objectId);
}

// For "Sub00080005", 11 characters long, reading starts at index 3 and gives 0x00080005. Null or a
// name under eight characters gives 0.
DWORD MirevoData::GetSubkeyID(const WCHAR* name) {
  const size_t length = name != nullptr ? wcslen(name) : 0;
  if (length < 8) return 0;
  return wcstoul(name + length - 8, nullptr, 16);
}

void MirevoData::ReportSubChange(DWORD objectId, BYTE subscribe) {
  Scoper scope("MirevoData::ReportSubChange()");
  std::u16string line;
  TraceLog::Log(FormatString(line, u"MirevoData::ReportSubChange(0x%08x, %d)", objectId,
                             static_cast<int>(subscribe)),
                2);
  MutexLocker lock(m_mutex, kSubChangesWaitMs, u"MirevoData::ReportSubChange",
                   subchanges::kMutexName, true, MVERR_MUTEX_TIMEOUT, MutexLocker::kNoCode);
  std::u16string path;
  // A second report for the same id overwrites the first instead of queuing behind it. Writing
  // State 0 again also brings back a change that had moved on to another state; Prefs from an
  // earlier report stay in place.
  RegistryKey key(ConstructSubChangeSubkeyName(path, objectId), HKEY_CURRENT_USER);
  key.SetDword(u"Subscribe", subscribe);
  key.SetDword(u"State", 0);
}

void MirevoData::ReportPrefsChange(DWORD objectId, const char* prefs) {
  Scoper scope("MirevoData::ReportPrefsChange()");
  std::u16string wide;
  NarrowToWide(wide, prefs);
  std::u16string line;
  TraceLog::Log(
      FormatString(line, u"MirevoData::ReportPrefsChange(0x%08x, %s)", objectId, wide.c_str()), 2);
  MutexLocker lock(m_mutex, kSubChangesWaitMs, u"MirevoData::ReportPrefsChange",
                   subchanges::kMutexName, true, MVERR_MUTEX_TIMEOUT, MutexLocker::kNoCode);
  std::u16string path;
  RegistryKey key(ConstructSubChangeSubkeyName(path, objectId), HKEY_CURRENT_USER);
  key.SetString(u"Prefs", wide.c_str());
  // New preferences imply a subscription, so this replaces a 0 stored by an earlier
  // ReportSubChange.
  key.SetDword(u"Subscribe", 1);
  key.SetDword(u"State", 0);
}

void MirevoData::GetSubChangesAt(DWORD state, std::vector<DWORD>* ids) {
  Scoper scope("MirevoData::GetSubChangesAt()");
  MutexLocker lock(m_mutex, kSubChangesWaitMs, u"MirevoData::GetSubChangesAt",
                   subchanges::kMutexName, true, MVERR_MUTEX_TIMEOUT, MutexLocker::kNoCode);
  RegistryKey changes(m_subChangesPath.c_str(), HKEY_CURRENT_USER);
  std::vector<std::u16string> names;
  changes.EnumSubkeys(names);
  for (const std::u16string& name : names) {
    std::u16string path;
    changes.GetSubkeyPath(name.c_str(), path);
    DWORD value = 0;
    // A subkey whose State cannot be read is passed over, whichever state is asked for.
    if (!RegistryKey(path.c_str(), HKEY_CURRENT_USER).GetDword(u"State", &value)) continue;
    if (value == state && ids != nullptr && name.size() > 8)
      ids->push_back(GetSubkeyID(name.c_str()));
  }
}

void MirevoData::SetSubChangesTo(const std::vector<DWORD>& ids, DWORD state) {
  // The mutex is taken anew for each id, so the list does not change as one step and another
  // program may get in between. An MVException for one id is absorbed by SetSubChangeTo and the
  // rest are still handled.
  for (DWORD id : ids) SetSubChangeTo(id, state);
}

void MirevoData::SetSubChangeTo(DWORD objectId, DWORD state) {
  Scoper scope("MirevoData::SetSubChangeTo()");
  try {
    MutexLocker lock(m_mutex, kSubChangesWaitMs, u"MirevoData::SetSubChangeTo",
                     subchanges::kMutexName, true, MVERR_MUTEX_TIMEOUT, MutexLocker::kNoCode);
    std::u16string path;
    RegistryKey key(ConstructSubChangeSubkeyName(path, objectId), HKEY_CURRENT_USER);
    if (state == kStateRemove) {
      // The whole subkey goes, with Subscribe and Prefs; kStateRemove itself is not stored.
      key.DeleteTree();
    } else {
      key.SetDword(u"State", state);
    }
  } catch (const MVException&) {
    // A change that cannot be recorded now is recorded by the next report.
  }
}
