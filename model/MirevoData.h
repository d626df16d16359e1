// The read side of the data model, built on the stack for one task. It
// answers from the widget catalogue widgets.xml (categories and widgets,
// filtered by the program version), the registry and the settings (user and
// profile), and the subscription data files; and it keeps the registry store
// of pending subscription changes under SubChanges, serialised across
// programs by the mutex Mirevo_SubChangesMutex.
//
// widgets.xml is taken at most once per instance and kept; the parsed
// catalogue and the subscription status file's numbers are shared by the
// process's instances for as long as their files keep the stamp they were
// read under (statefile::StampOf), so a save by any program is seen. Ids in the catalogue and the
// data files are plain decimal numbers that fit an object number; an entry with any other id is
// left out.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ce/types.h"
#include "core/CeString.h"
#include "core/mvpath.h"
#include "model/Category.h"
#include "model/Profile.h"
#include "model/Subscription.h"
#include "model/User.h"
#include "model/Widget.h"

class TiXmlDocument;
class TiXmlElement;

class MirevoData {
 public:
  static constexpr const WCHAR* kCatalogueFile = u"widgets.xml";
  static constexpr const WCHAR* kSaveTimeFile = u"user_save_time";
  static constexpr const WCHAR* kSubChangesKey = u"SubChanges";
  static constexpr const WCHAR* kSubkeyPrefix = u"Sub";
  static constexpr DWORD kSubChangesWaitMs = 5000;
  // Versions offered when a widget gives no bounds.
  static constexpr double kLowestVersion = 0.0;
  static constexpr double kHighestVersion = 100.0;
  // State of a pending change that deletes its subkey.
  static constexpr DWORD kStateRemove = 2;

  // The folder locator's MVException 93 when the folders cannot be found.
  // The mutex of the pending-changes store is made on its first use: MVException
  // 91 (last error) from there when it cannot be.
  MirevoData();
  virtual ~MirevoData();
  MirevoData(const MirevoData&) = delete;
  MirevoData& operator=(const MirevoData&) = delete;

  // 0, or -1 when the catalogue is unavailable.
  virtual int GetCategories(std::vector<Category>& categories);
  virtual void GetUsers(std::vector<User>& users);
  // categoryId: a bare number or a category object id.
  virtual int GetWidgetsForCategory(DWORD categoryId, std::vector<Widget>& widgets);
  virtual void GetProfilesForUser(DWORD userId, std::vector<Profile>& profiles);
  // The subscriptions of the status file Mirevo_SubStatus.
  virtual void GetSubscriptionsForProfile(DWORD profileId,
                                          std::vector<Subscription>& subscriptions);
  // The pending changes of MVSubsChanges.xml; -1 when it is missing or has
  // no root.
  virtual int GetChangedSubscriptionsForProfile(DWORD profileId,
                                                std::vector<Subscription>& subscriptions);
  virtual User GetUserWithID(DWORD userId);
  virtual bool GetUserWithID(DWORD userId, User& user);
  // userNumber 0: the registry's USERID.
  virtual bool GetProfileWithID(DWORD profileId, Profile& profile, DWORD userNumber = 0);
  // MVException 84 when the status file holds no such subscription.
  virtual Subscription GetSubscriptionWithID(DWORD subscriptionId);
  virtual bool GetSubscriptionWithID(DWORD subscriptionId, Subscription& subscription);
  virtual bool GetSubscriptionWithWidgetID(DWORD widgetId, DWORD profileId,
                                           Subscription& subscription);
  virtual bool GetWidgetWithID(DWORD widgetId, Widget& widget);
  // Compares the whole object id, kind included.
  virtual bool GetCategoryWithID(DWORD categoryId, Category& category);
  virtual void BuildNameMap(std::map<DWORD, CeString>& names);
  // The time stored in a change or save-time file, formatted; empty when
  // there is none.
  virtual void GetUpdateDate(const WCHAR* path, CeString& date);
  // Whether the marker file exists (an empty one counts).
  virtual void GetIsUpdated(const WCHAR* path, bool& updated);
  virtual void GetMashupCategoryOrder(DWORD profileId, std::vector<LONG>& order);
  // The root element "subscriptions" of widgets.xml; null when the catalogue
  // is unavailable.
  virtual TiXmlElement* GetFirstNode();
  // Whether the program version lies within the widget's mv_min and mv_max
  // (both included); lower and upper receive the bound texts.
  virtual bool CheckWidgetVersion(const TiXmlElement* widget, CeString& lower, CeString& upper);

  // The pending-changes store in the registry.
  virtual void ReportSubChange(DWORD objectId, BYTE subscribe);
  virtual void ReportPrefsChange(DWORD objectId, const char* prefs);
  virtual void GetSubChangesAt(DWORD state, std::vector<DWORD>* ids);
  virtual void SetSubChangesTo(const std::vector<DWORD>& ids, DWORD state);
  virtual void SetSubChangeTo(DWORD objectId, DWORD state);
  virtual const WCHAR* ConstructSubChangeSubkeyName(std::u16string& path, DWORD objectId);
  virtual DWORD GetSubkeyID(const WCHAR* name);

  // Forgets the parsed catalogue, so that the next call parses it again.
  void ClearWidgetXML();

 private:
  std::vector<DWORD> SubscribedWidgetNumbers();
  std::u16string DataFile(const WCHAR* name) const;
  bool ReadRegistryNumber(const WCHAR* name, DWORD& number);

  HANDLE SubChangesMutex();

  HANDLE m_mutex = nullptr;
  std::u16string m_subChangesPath;
  mvpath m_path;
  // Shared with the other data models of the process while the file keeps
  // the stamp it was parsed under.
  std::shared_ptr<TiXmlDocument> m_document;
  bool m_documentFailed = false;
};
