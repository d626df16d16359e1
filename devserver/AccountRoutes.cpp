// Sessions, users, registration, subscriptions, profiles, the umbrella
// account exchange, forgotten passwords and usage-log uploads.
//
// Error codes the server chooses itself:
//   usr-3  the e-mail address belongs to another account
//   usr-4  unknown user, or registration data without e-mail or password
//   usr-6  usage log for an unknown user, or no file in the upload
//   usr-8  forgotten password for an unknown address
//   sub-1  a subscription change names a widget the catalogue lacks
//   sub-2  the subscription document is not one
//   sub-3  the device's changes are older than the server's
//   sub-4  subscriptions of an unknown user
//   sub-7  the profile is not the user's
//   prf-1  profile update of an unknown user or profile
// The others (usr-1, usr-2, usr-5, sub-6, ads-2, ads-3, ...) come only from
// the fault switches.
#include <tinyxml.h>

#include <algorithm>
#include <random>

#include "FormBody.h"
#include "Routes.h"
#include "Xml.h"
#include "devserver/Faults.h"

namespace devserver {
namespace {

constexpr char kSessionCookie[] = "_mirevo_session";

// TinyXML returns null for a missing attribute, which must not reach a std::string constructor.
// Callers therefore cannot tell a missing attribute from an empty one.
std::string Attribute(const TiXmlElement* element, const char* name) {
  const char* value = element->Attribute(name);
  return value ? value : "";
}

// One generator serves all requests, and the lock keeps two threads from advancing it at the same
// time.
std::string NewSessionId() {
  static std::mutex mutex;
  static std::mt19937_64 random{std::random_device{}()};
  std::lock_guard lock(mutex);
  // Two 64-bit numbers of 16 hex digits each, zero-padded, make 32 characters plus the terminating
  // zero.
  char text[33];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                static_cast<unsigned long long>(random()));
  return text;
}

std::string UserDocument(const Account& account) {
  return "<user" + XmlAttribute("user_id", std::to_string(account.userId)) +
         XmlAttribute("profile_id", std::to_string(account.profileId)) + "/>";
}

// Writes the same shape that ReadPreferences reads, keeping the order of entries and fields, so
// preferences a device sends come back unchanged in structure.
std::string PreferencesXml(const std::vector<PreferenceEntry>& preferences) {
  std::string xml = "<preferences>";
  for (const PreferenceEntry& entry : preferences) {
    xml += "<pref>";
    for (const auto& [name, value] : entry) {
      xml += "<field" + XmlAttribute("name", name) + XmlAttribute("value", value) + "/>";
    }
    xml += "</pref>";
  }
  return xml + "</preferences>";
}

// The subscription document: every subscribed widget, preferences with it.
std::string SubscriptionsXml(const Account& account, bool withApi) {
  std::string xml = "<subs>";
  for (const Subscription& subscription : account.subscriptions) {
    xml += "<widget" + XmlAttribute("widget_id", subscription.widgetId);
    // The api attribute repeats the widget id. UserResponse asks for it; the answers to the plain
    // subscription requests leave it out.
    if (withApi) xml += XmlAttribute("api", subscription.widgetId);
    // A widget without preferences is written as a closed tag, with no empty preferences element
    // inside.
    if (subscription.preferences.empty()) {
      xml += "/>";
    } else {
      xml += ">" + PreferencesXml(subscription.preferences) + "</widget>";
    }
  }
  return xml + "</subs>";
}

// An order the account has stored wins. Otherwise one is built for each answer, "-1" first and
// then the catalogue's categories, and it is not saved, so it follows the catalogue until the
// account gets an order of its own.
std::vector<std::string> CategoryOrder(const Account& account, const Content& content) {
  if (!account.categoryOrder.empty()) return account.categoryOrder;
  std::vector<std::string> order{"-1"};
  for (const CategoryInfo& category : content.Categories()) order.push_back(category.id);
  return order;
}

std::string CategoryOrderXml(const std::vector<std::string>& order, bool withPositions) {
  std::string xml = "<categoryOrder>";
  for (std::size_t i = 0; i < order.size(); ++i) {
    xml += "<category" + XmlAttribute("id", order[i]);
    // Positions count from 0 in list order: the ids -1 and 7 get the positions 0 and 1.
    // ApplyCategoryOrder can sort by these numbers when a device sends them back.
    if (withPositions) xml += XmlAttribute("position", std::to_string(i));
    xml += "/>";
  }
  return xml + "</categoryOrder>";
}

std::string UserResponse(const Account& account, const Content& content) {
  // A field that is absent and one stored empty both take the fallback, so zip reads "0" in either
  // case. The email and the ids come from the account itself, because TakeRegistration keeps the
  // address out of the registration map.
  auto field = [&](const char* name, const std::string& fallback) {
    auto it = account.registration.find(name);
    const std::string value =
        it == account.registration.end() || it->second.empty() ? fallback : it->second;
    return "<" + std::string(name) + ">" + XmlEscape(value) + "</" + name + ">";
  };
  std::string xml = "<user-response><user-registered>";
  xml += field("data", "Y") + field("dob", "");
  xml += "<email>" + XmlEscape(account.email) + "</email>";
  xml += "<id>" + std::to_string(account.userId) + "</id>";
  xml += field("sex", "") + field("zip", "0");
  xml += "</user-registered><profile><id>" + std::to_string(account.profileId) + "</id>";
  xml += CategoryOrderXml(CategoryOrder(account, content), false) + "</profile>";
  xml += SubscriptionsXml(account, true);
  return xml + "</user-response>";
}

std::vector<PreferenceEntry> ReadPreferences(const TiXmlElement* widget) {
  std::vector<PreferenceEntry> preferences;
  const TiXmlElement* container = widget->FirstChildElement("preferences");
  // A widget without the element and one with an empty element both give an empty list. A pref
  // without fields, in contrast, still adds an empty entry below.
  if (!container) return preferences;
  for (const TiXmlElement* pref = container->FirstChildElement("pref"); pref;
       pref = pref->NextSiblingElement("pref")) {
    PreferenceEntry entry;
    for (const TiXmlElement* field = pref->FirstChildElement("field"); field;
         field = field->NextSiblingElement("field")) {
      entry.emplace_back(Attribute(field, "name"), Attribute(field, "value"));
    }
    preferences.push_back(std::move(entry));
  }
  return preferences;
}

// Applies the widget changes of a `subs` element; returns the error code
// that refuses them, or empty.
std::string ApplySubscriptionChanges(Account& account, const TiXmlElement* subs,
                                     const Content& content) {
  // All ids are checked before the first change, deletions included, so an unknown widget refuses
  // the whole document and leaves the account as it was.
  for (const TiXmlElement* widget = subs->FirstChildElement("widget"); widget;
       widget = widget->NextSiblingElement("widget")) {
    if (!content.KnowsWidget(Attribute(widget, "widget_id"))) return "sub-1";
  }
  for (const TiXmlElement* widget = subs->FirstChildElement("widget"); widget;
       widget = widget->NextSiblingElement("widget")) {
    const std::string id = Attribute(widget, "widget_id");
    const std::string state = Attribute(widget, "widget_state");
    // Looked up anew for each widget, because erase and push_back invalidate iterators and an
    // earlier element of the same document may have added or removed this id.
    auto existing = std::find_if(account.subscriptions.begin(), account.subscriptions.end(),
                                 [&](const Subscription& s) { return s.widgetId == id; });
    if (state == "delete") {
      // Deleting a widget that is not subscribed is no error, so a device may repeat a deletion.
      if (existing != account.subscriptions.end()) account.subscriptions.erase(existing);
      continue;
    }
    auto preferences = ReadPreferences(widget);
    // An unknown subscription is added at the end whatever its state says. For an existing one,
    // "insert" without preferences keeps the stored ones, while a different state without
    // preferences clears them.
    if (existing == account.subscriptions.end()) {
      account.subscriptions.push_back({id, std::move(preferences)});
    } else if (state != "insert" || !preferences.empty()) {
      existing->preferences = std::move(preferences);
    }
  }
  return {};
}

// A change made at `saveTime` that is older than the server's last one.
bool OlderThanServer(const std::string& saveTime, const std::string& serverTime) {
  const auto mine = ParseSaveTime(saveTime);
  const auto theirs = ParseSaveTime(serverTime);
  // A time that does not parse on either side never counts as older, and equal times pass as well,
  // so sending the same change twice is accepted.
  return mine && theirs && *mine < *theirs;
}

void ApplyCategoryOrder(Account& account, const TiXmlElement* order, bool byPosition) {
  std::vector<std::pair<long, std::string>> categories;
  long index = 0;
  for (const TiXmlElement* category = order->FirstChildElement("category"); category;
       category = category->NextSiblingElement("category")) {
    // A missing position attribute reads as 0, since strtol gives 0 for empty text.
    const long position =
        byPosition ? std::strtol(Attribute(category, "position").c_str(), nullptr, 10) : index;
    categories.emplace_back(position, Attribute(category, "id"));
    ++index;
  }
  // A list without categories leaves the stored order alone. Storing it empty would switch the
  // account back to the order built from the catalogue.
  if (categories.empty()) return;
  // Equal positions keep their document order. With a at 2, b at 0 and c without a position, the
  // result is b, c, a.
  std::stable_sort(categories.begin(), categories.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  account.categoryOrder.clear();
  for (auto& [position, id] : categories) account.categoryOrder.push_back(std::move(id));
}

// The user-request document of the umbrella exchange; returns the refusing
// error code, or empty.
std::string ApplyUserRequest(Account& account, const std::string& requestXml,
                             const Content& content) {
  // The document is optional: an exchange that only registers or only fetches the current state
  // sends none.
  if (requestXml.empty()) return {};
  TiXmlDocument document;
  document.Parse(requestXml.c_str());
  const TiXmlElement* root = document.RootElement();
  if (document.Error() || !root || std::string(root->Value()) != "user-request") return "sub-2";
  // The profile part is applied before the subscriptions are checked, so a later refusal can leave
  // the account half changed. Umbrella therefore passes a copy and drops it on error.
  if (const TiXmlElement* profile = root->FirstChildElement("profile")) {
    if (const TiXmlElement* order = profile->FirstChildElement("categoryOrder")) {
      ApplyCategoryOrder(account, order, true);
    }
    const std::string saveTime = Attribute(profile, "save_time");
    if (!saveTime.empty()) account.profileSaveTime = saveTime;
  }
  if (const TiXmlElement* subs = root->FirstChildElement("subs")) {
    const std::string saveTime = Attribute(subs, "save_time");
    // Compared before anything is applied; a document without save_time skips the check.
    if (!saveTime.empty() && OlderThanServer(saveTime, account.subscriptionsSaveTime))
      return "sub-3";
    const std::string error = ApplySubscriptionChanges(account, subs, content);
    if (!error.empty()) return error;
    // Moved forward only once the changes have been accepted, so a refused document does not make
    // later ones look old.
    if (!saveTime.empty()) account.subscriptionsSaveTime = saveTime;
  }
  return {};
}

// Takes the user[...] fields of a registration into the account; returns
// the refusing error code, or empty.
std::string TakeRegistration(ServerState::Data& data, Account& account, const FormBody& form) {
  const auto fields = form.UserFields();
  std::string email, password;
  // When a field is repeated, the last value counts.
  for (const auto& [name, value] : fields) {
    if (name == "email") email = value;
    if (name == "password") password = value;
  }
  // Both are needed each time, so an account that registers again has to send its password along
  // even if only another field changes.
  if (email.empty() || password.empty()) return "usr-4";
  // The account's own address is no conflict, which lets a user register again with the same one.
  // This check and the one above come before the first write, so a refusal leaves the account
  // untouched.
  if (const Account* owner = data.FindByEmail(email); owner && owner->userId != account.userId) {
    return "usr-3";
  }
  account.email = email;
  account.password = password;
  // The other fields are merged by name: those sent replace their old values, and those not sent
  // keep them.
  for (const auto& [name, value] : fields) {
    if (name != "email" && name != "password") account.registration[name] = value;
  }
  account.registered = true;
  return {};
}

// Unknown users, addresses and profiles give 404, conflicts with stored data 409, and a widget the
// catalogue lacks 422. The remaining codes, such as sub-2 for an unreadable document, stay at 400.
HttpAnswer Refuse(const std::string& code) {
  int status = 400;
  if (code == "usr-4" || code == "usr-6" || code == "usr-8" || code == "sub-4" || code == "prf-1") {
    status = 404;
  } else if (code == "usr-3" || code == "sub-3" || code == "sub-7") {
    status = 409;
  } else if (code == "sub-1") {
    status = 422;
  }
  return ErrorAnswer(code, status);
}

HttpAnswer SignIn(const RouteContext& context) {
  const FormBody form(context.request.body);
  const std::string login = form.GetOr("login");
  const std::string password = form.GetOr("password");
  return context.state.Change([&](ServerState::Data& data) {
    const Account* account = data.FindByEmail(login);
    // An empty password is refused even if the stored one is empty too. CreateUserId can leave an
    // account with an address but no password, and nobody can sign in to that one.
    if (!account || account->password != password || password.empty()) {
      // A failed sign-in carries the bare status without an error code, and does not tell an
      // unknown address from a wrong password.
      HttpAnswer refused;
      refused.status = 401;
      return refused;
    }
    const std::string session = NewSessionId();
    // Each sign-in adds a session of its own; earlier sessions of the same user stay in the map.
    data.sessions[session] = account->userId;
    HttpAnswer answer = Answer(UserDocument(*account), "application/xml");
    answer.Header("Set-Cookie", std::string(kSessionCookie) + "=" + session + "; path=/");
    return answer;
  });
}

HttpAnswer CreateUserId(const RouteContext& context) {
  const FormBody form(context.request.body);
  return context.state.Change([&](ServerState::Data& data) {
    // Unlike TakeRegistration, an account made here needs neither address nor password, and its
    // registered flag is not set.
    Account account;
    account.userId = data.nextUserId++;
    account.profileId = data.nextProfileId++;
    // Registration data that comes with it is kept; an address another
    // account owns is not taken over.
    for (const auto& [name, value] : form.UserFields()) {
      if (name == "email") {
        // An address already in use is dropped silently: the request still succeeds and the new
        // account simply has no address.
        if (!data.FindByEmail(value)) account.email = value;
      } else if (name == "password") {
        account.password = value;
      } else {
        account.registration[name] = value;
      }
    }
    data.accounts.push_back(account);
    return Answer(UserDocument(account), "application/xml");
  });
}

HttpAnswer Register(const RouteContext& context, unsigned userId) {
  const FormBody form(context.request.body);
  return context.state.Change([&](ServerState::Data& data) {
    Account* account = data.Find(userId);
    if (!account) return Refuse("usr-4");
    // Changed on a copy and written back only after success. The lookup by address in
    // TakeRegistration still finds the stored account meanwhile, which is why it compares user
    // ids.
    Account changed = *account;
    if (const std::string error = TakeRegistration(data, changed, form); !error.empty()) {
      return Refuse(error);
    }
    *account = std::move(changed);
    return Answer("OK", "text/plain");
  });
}

// Serves three requests: without a user id it creates an account, with GET it only reports, and
// otherwise it updates. All three end in the same full user response, so the device gets the
// merged state back in one exchange.
HttpAnswer Umbrella(const RouteContext& context, std::optional<unsigned> userId) {
  const FormBody form(context.request.body);
  const bool create = !userId;
  const bool fetch = context.request.method == "GET";
  return context.state.Change([&](ServerState::Data& data) {
    // Everything below works on this copy, so each early return leaves the stored data as it was.
    Account changed;
    if (!create) {
      const Account* account = data.Find(*userId);
      if (!account) return Refuse("usr-4");
      changed = *account;
    }
    if (!fetch) {
      const bool registration = !form.UserFields().empty();
      // Creating always goes through the registration check, so a request without user fields
      // fails with usr-4. An update without them skips it and keeps the registered data.
      if (create || registration) {
        if (const std::string error = TakeRegistration(data, changed, form); !error.empty()) {
          return Refuse(error);
        }
      }
      // Skipped when creating, because the new account gets its profile id only at the end. A
      // profile_id that is not a valid number compares unequal to the stored one and is refused
      // too.
      if (const auto profile = form.Get("profile_id");
          profile && !create && ParseId(*profile) != changed.profileId) {
        return Refuse("sub-7");
      }
      // Taken before the request document is applied, so a save_time on the document's profile
      // element overrides this one.
      const std::string saveTime = form.GetOr("save_time");
      if (!saveTime.empty()) changed.profileSaveTime = saveTime;
      if (const std::string error =
              ApplyUserRequest(changed, form.GetOr("request_xml"), context.content);
          !error.empty()) {
        return Refuse(error);
      }
    }
    if (create) {
      // The ids are drawn after the last check, so a refused request uses up none. The account
      // must have them before it is stored and before the response is written.
      changed.userId = data.nextUserId++;
      changed.profileId = data.nextProfileId++;
      data.accounts.push_back(changed);
    } else {
      *data.Find(*userId) = changed;
    }
    return Answer(UserResponse(changed, context.content), "application/xml");
  });
}

// Checks the user and profile of a subscriptions or profile address.
Account* ProfileOwner(ServerState::Data& data, unsigned userId, const std::string& profile,
                      std::string& error, const char* unknownUser, const char* wrongProfile) {
  // Finds the account for the callers that address a profile, each passing its own two error
  // codes. On null, error holds the code to answer with; otherwise it is untouched. The result
  // points at the stored account, so UpdateProfile changes it directly.
  Account* account = data.Find(userId);
  if (!account) {
    error = unknownUser;
    return nullptr;
  }
  // ParseId gives no value for a malformed profile, which equals no id, so such text is treated
  // like a wrong profile.
  if (ParseId(profile) != account->profileId) {
    error = wrongProfile;
    return nullptr;
  }
  return account;
}

HttpAnswer UpdateSubscriptions(const RouteContext& context, unsigned userId,
                               const std::string& profile) {
  const FormBody form(context.request.body);
  const std::string subsText = form.GetOr("subs");
  const std::string saveTime = form.GetOr("save_time");
  return context.state.Change([&](ServerState::Data& data) {
    std::string error;
    // The checks run from the address to the content: owner, document, age, then catalogue. The
    // first that fails decides the error code.
    Account* account = ProfileOwner(data, userId, profile, error, "sub-4", "sub-7");
    if (!account) return Refuse(error);
    TiXmlDocument document;
    // The subscriptions arrive as XML inside a form field. Empty text parses to a document without
    // a root and is refused like malformed XML.
    document.Parse(subsText.c_str());
    const TiXmlElement* subs = document.RootElement();
    if (document.Error() || !subs || std::string(subs->Value()) != "subs") return Refuse("sub-2");
    if (!saveTime.empty() && OlderThanServer(saveTime, account->subscriptionsSaveTime)) {
      return Refuse("sub-3");
    }
    // The changes and the new save time are made on a copy, so both reach the stored account
    // together or not at all.
    Account changed = *account;
    if (const std::string refused = ApplySubscriptionChanges(changed, subs, context.content);
        !refused.empty()) {
      return Refuse(refused);
    }
    if (!saveTime.empty()) changed.subscriptionsSaveTime = saveTime;
    *account = std::move(changed);
    return Answer(SubscriptionsXml(*account, false), "application/xml");
  });
}

HttpAnswer GetSubscriptions(const RouteContext& context, unsigned userId,
                            const std::string& profile) {
  return context.state.Change([&](ServerState::Data& data) {
    std::string error;
    const Account* account = ProfileOwner(data, userId, profile, error, "sub-4", "sub-7");
    if (!account) return Refuse(error);
    return Answer(SubscriptionsXml(*account, false), "application/xml");
  });
}

HttpAnswer UpdateProfile(const RouteContext& context, unsigned userId, const std::string& profile) {
  const FormBody form(context.request.body);
  const std::string profileText = form.GetOr("profile");
  const std::string saveTime = form.GetOr("save_time");
  return context.state.Change([&](ServerState::Data& data) {
    std::string error;
    // An unknown user and a wrong profile share one code here, whereas the subscription requests
    // tell them apart.
    Account* account = ProfileOwner(data, userId, profile, error, "prf-1", "prf-1");
    if (!account) return Refuse(error);
    TiXmlDocument document;
    document.Parse(profileText.c_str());
    const TiXmlElement* root = document.RootElement();
    // Text without this root leaves the order as it is and is not refused. The save time is still
    // taken, and the answer then shows the order already in force.
    if (root && std::string(root->Value()) == "mirevo") {
      if (const TiXmlElement* order = root->FirstChildElement("categoryOrder")) {
        ApplyCategoryOrder(*account, order, true);
      }
    }
    if (!saveTime.empty()) account->profileSaveTime = saveTime;
    // The answer gives the order with positions, including the one built from the catalogue when
    // the account has none.
    return Answer(
        "<mirevo>" + CategoryOrderXml(CategoryOrder(*account, context.content), true) + "</mirevo>",
        "application/xml");
  });
}

HttpAnswer ForgottenPassword(const RouteContext& context) {
  const FormBody form(context.request.body);
  const std::string email = form.GetOr("email");
  // Only looks the address up: no account is changed and no message is sent.
  const bool known = context.state.Change(
      [&](ServerState::Data& data) { return data.FindByEmail(email) != nullptr; });
  if (!known) return Refuse("usr-8");
  return Answer("OK", "text/plain");
}

HttpAnswer SaveLog(const RouteContext& context, unsigned userId) {
  const std::string* contentType = context.request.Header("Content-Type");
  // Parsed before the state is entered. A request without Content-Type passes an empty type, and
  // an upload without a usable file is refused together with the unknown user below.
  auto file = ParseMultipart(contentType ? *contentType : "", context.request.body);
  return context.state.Change([&](ServerState::Data& data) {
    if (!data.Find(userId) || !file) return Refuse("usr-6");
    // Besides the data, the names, the boundary and the request path are kept, so a stored log
    // shows how it was sent and through which of the two addresses.
    data.logs.push_back({userId, context.request.path, file->fieldName, file->fileName,
                         file->boundary, file->data});
    return Answer("OK", "text/plain");
  });
}

}  // namespace

// Returns no value when the request is not one of these routes, which is different from a refusal:
// a known address with a bad id gets an error answer.
std::optional<HttpAnswer> RouteAccounts(const RouteContext& context) {
  const std::string& method = context.request.method;
  const auto& s = context.segments;
  if (method == "POST" && context.path == "/sessions") return SignIn(context);
  // The trailing slash decides: "/users/" hands out a bare user id, while "/users" creates a full
  // account through the umbrella exchange. These addresses are therefore compared as whole paths.
  if (method == "POST" && context.path == "/users/") return CreateUserId(context);
  if (method == "POST" && context.path == "/users") return Umbrella(context, std::nullopt);
  if (method == "POST" && context.path == "/users/forgotten_password") {
    return ForgottenPassword(context);
  }
  // /viewlogs/users/{n}/save_log (library) and /users/{n}/save_log (service)
  if (method == "POST" && s.size() == 4 && s[0] == "viewlogs" && s[1] == "users" &&
      s[3] == "save_log") {
    // An id that does not parse gets the same code as an unknown user.
    if (auto id = ParseId(s[2])) return SaveLog(context, *id);
    return Refuse("usr-6");
  }
  if (s.empty() || s[0] != "users" || s.size() < 2) return std::nullopt;
  // Not refused yet, because the code for a bad id depends on the route: usr-6 for logs, usr-4 for
  // the user, prf-1 or sub-4 below a profile.
  const auto userId = ParseId(s[1]);
  if (method == "POST" && s.size() == 3 && s[2] == "save_log") {
    return userId ? SaveLog(context, *userId) : Refuse("usr-6");
  }
  if (s.size() == 2) {
    if (!userId) return Refuse("usr-4");
    // The flag sits in the query of a GET but in the body of a PUT. Both have the same form
    // encoding, so FormBody reads either.
    if (method == "GET" && FormBody(context.request.query).Get("umbrella_sync") == "1") {
      return Umbrella(context, userId);
    }
    if (method == "PUT") {
      if (FormBody(context.request.body).Get("umbrella_sync") == "1")
        return Umbrella(context, userId);
      // A PUT without the flag is a plain registration, answered with OK instead of the full user
      // response.
      return Register(context, *userId);
    }
    return std::nullopt;
  }
  // Requiring four segments makes s[3] valid to read. For example,
  // /users/12/profiles/34/subscriptions/update_subs has six, with the profile 34 at index 3.
  if (s.size() >= 4 && s[2] == "profiles") {
    const std::string& profile = s[3];
    if (s.size() == 4 && method == "PUT") {
      return userId ? UpdateProfile(context, *userId, profile) : Refuse("prf-1");
    }
    if (s.size() == 5 && s[4] == "subscriptions" && method == "GET") {
      return userId ? GetSubscriptions(context, *userId, profile) : Refuse("sub-4");
    }
    if (s.size() == 6 && s[4] == "subscriptions" && s[5] == "update_subs" && method == "PUT") {
      return userId ? UpdateSubscriptions(context, *userId, profile) : Refuse("sub-4");
    }
  }
  return std::nullopt;
}

std::optional<unsigned> ParseId(const std::string& text) {
  // Nine digits give at most 999999999, which fits a 32-bit unsigned, so stoul cannot throw and
  // the cast loses nothing. Signs and blanks, which stoul would accept, are refused, as are
  // leading zeros: "0" passes and "007" does not, so each id has one spelling.
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos ||
      (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  return static_cast<unsigned>(std::stoul(text));
}

// Leaves the status at the default of HttpAnswer and serves the successful answers. A caller can
// add headers afterwards, as SignIn does with its cookie.
HttpAnswer Answer(std::string body, const char* contentType) {
  HttpAnswer answer;
  answer.body = std::move(body);
  answer.Header("Content-Type", contentType);
  return answer;
}

}  // namespace devserver
