// The user's profiles on the server. The device works with one, the active
// profile, whose id goes into the server's addresses; the list holds it and
// uploads the home page's category order as that profile's order, taking
// the order the server answers.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CAppSettings;
class ProgressListener;
class UserContext;

class UserProfileEntry {
 public:
  UserProfileEntry() = default;
  explicit UserProfileEntry(const CeString& id) : m_id(id) {}

  CeString GetId() const { return m_id; }
  void SetId(const CeString& id) { m_id = id; }
  CeString GetName() const { return m_name; }
  void SetName(const CeString& name) { m_name = name; }
  bool IsActive() const { return m_active != 0; }
  // Making an entry active stores its id as the current profile id.
  void SetActive(bool active);

 private:
  CeString m_id;
  CeString m_name;
  LONG m_active = 0;
};

class CUserProfiles : public SimpleArray<UserProfileEntry*> {
 public:
  // Results of SyncProfile and ExecuteTransaction.
  static constexpr SHORT kDone = 0;
  static constexpr SHORT kFailed = 1;

  static constexpr DWORD kAnswerBytes = 5096;
  static constexpr const WCHAR* kAnswerFile = u"uptransret";
  static constexpr const WCHAR* kReportItem = u"Update Profile";

  static CUserProfiles* Instance();
  static void DestroyInstance();

  ~CUserProfiles() override;

  void Reload();
  void LoadEntries();
  void RemoveAllEntries();
  UserProfileEntry* AddEntry(const CeString& id);
  UserProfileEntry* GetEntry(SHORT i) const;
  int GetCount() const { return GetSize(); }
  void SetActiveEntry(UserProfileEntry* entry);
  void SetActiveById(const CeString& id);
  UserProfileEntry* GetActiveEntry() const;
  void GetActiveProfileId(CeString& out) const;

  // Uploads the category order of the active profile: 0 done (the change
  // markers are cleared), 1 failed before the server answered (the markers
  // stay for the next sync).
  SHORT SyncProfile(ProgressListener* progress);
  SHORT ExecuteTransaction(const CeString& url, const CeString& body, const CeString& answerPath,
                           bool* answered, ProgressListener* progress);
  void WriteAnswer(const CeString& path, const char* text);

 private:
  CUserProfiles();

  CAppSettings* m_settings;
  UserContext* m_userContext;
};
