// The settings of a process: built-in values, the account values and flags
// under the product key HKEY_CURRENT_USER\Software\VeltraGroup\Mirevo, and
// the settings file MVSettings.xml of the config folder (server addresses,
// frequencies, session mode, sponsor id, logging level, display switches,
// the fallback account). It also knows the device texts sent with a
// registration and owns the writing and deleting of the account values and
// of the user's subscription data files.
//
// Secrets: PASSWD, SESSIONID, REGISTERDATA, PREREGISTERDATA and the fallback account's
// password rest in the registry in the device's protected form only
// (model/ProtectedValue.h), are held in clear text in memory only, and never
// reach a log.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ce/types.h"
#include "core/CeString.h"
#include "core/mvpath.h"

class TiXmlDocument;
class TiXmlElement;

class CAppSettings {
 public:
  static constexpr const WCHAR* kSettingsFile = u"MVSettings.xml";
  static constexpr const WCHAR* kProgramVersion = u"0.95";
  // The product's server; every request path is relative to it.
  static constexpr const WCHAR* kServerRoot = u"http://server.mirevo.example:9000/";
  static constexpr LONG kDefaultUpdateCheckDays = 6;
  static constexpr LONG kDefaultAdDownloadDays = 7;
  static constexpr UINT kPrivilegedLabelString = 423;
  static constexpr UINT kPreferencesLabelString = 424;

  // Registry values of the product key.
  static constexpr const WCHAR* kPathValue = u"PATH";
  static constexpr const WCHAR* kVerValue = u"Ver";
  static constexpr const WCHAR* kEmailValue = u"EMAIL";
  static constexpr const WCHAR* kPasswordValue = u"PASSWD";
  static constexpr const WCHAR* kSessionIdValue = u"SESSIONID";
  static constexpr const WCHAR* kUserIdValue = u"USERID";
  static constexpr const WCHAR* kProfileIdValue = u"PROFILEID";
  static constexpr const WCHAR* kRegisterDataValue = u"REGISTERDATA";
  static constexpr const WCHAR* kPreRegisterDataValue = u"PREREGISTERDATA";
  static constexpr const WCHAR* kFirstLaunchValue = u"FirstLaunch";
  static constexpr const WCHAR* kRegChangeValue = u"LocalRegChange";
  static constexpr const WCHAR* kVersionsValue = u"Versions";
  static constexpr const WCHAR* kLogLevelValue = u"LOGLEVEL";
  // Where the fallback account's password rests once read from the
  // settings file: a protected value under the setting's own name.
  static constexpr const WCHAR* kFallbackPasswordValue = u"FallbackAccountPassword";

  // Longest texts read from the registry; a longer value is not read.
  static constexpr size_t kMaxShortValue = 126;
  static constexpr size_t kMaxSessionId = 511;
  // The registration form is stored with its values encoded, up to three
  // times their length: room for whatever the registration screen keeps.
  static constexpr size_t kMaxRegisterData = 4095;
  // Capacity of GetRegisterData's buffer, terminator included.
  static constexpr size_t kRegisterDataBuffer = 4096;
  static constexpr size_t kMaxPhoneNumber = 24;

  static constexpr const WCHAR* kStorageCardPrefix = u"\\Storage Card";
  static constexpr const WCHAR* kSubscriptionsAsideFolder = u"HeldAccountSubscriptions";

  // The process's object, created on first use (MVException from the
  // folder locator or the registry when it cannot be).
  static CAppSettings* Instance();
  static void DestroyInstance();

  virtual ~CAppSettings();
  CAppSettings(const CAppSettings&) = delete;
  CAppSettings& operator=(const CAppSettings&) = delete;

  // 0, or -1 when the settings file cannot be loaded or has no root.
  virtual int Load();
  // Reads name (REGISTERDATA when null) into buffer, kRegisterDataBuffer
  // characters. False when the product key cannot be opened; true
  // otherwise, leaving the buffer as it was when the value is missing.
  virtual bool GetRegisterData(WCHAR* buffer, const WCHAR* name);

  void SetRegisterData(const WCHAR* text, const WCHAR* name);
  // True when something was written (see the .cpp); false when nothing
  // changed or the registry refused the write.
  bool SetCredential(const WCHAR* email, const WCHAR* password);
  void SetSessionId(const WCHAR* text);
  void SetSystemId(const WCHAR* userId, const WCHAR* profileId);

  void DeleteCredential();
  void DeleteSessionId();
  void DeleteSystemId();
  void DeleteRegisterData();
  void DeleteVer();
  void DeleteKey(const WCHAR* name);
  void DeleteAllUserInfo();
  void DeleteSubscriptions();
  // The subscription data of the account held (the files DeleteSubscriptions
  // deletes) while another account signs in: set aside into the data
  // folder's subfolder kSubscriptionsAsideFolder, so that none of it reaches
  // the other account; put back over whatever the data folder holds of it by
  // then when that sign-in fails; deleted once it has succeeded, and by
  // DeleteSubscriptions. Each runs under the change lock; a file that cannot
  // be moved stays where it is.
  void SetSubscriptionsAside();
  void PutSubscriptionsBack();
  void DeleteSubscriptionsAside();

  void ActivateRegFlag();
  void ClearRegFlag();
  bool IsRegFlagSet();
  void SetFirstLaunchFlag();
  void ResetFirstLaunchFlag();
  bool IsFirstLaunchFlagSet();

  void SetLocalVersions(const WCHAR* text);
  CeString GetLocalVersions();
  int VersionFileToRegistry(const WCHAR* path);

  CeString GetPhoneNumber();
  bool IsStorageSafe();

  bool IsFirstRun() const { return m_firstRun != 0; }
  bool IsNewRegistration() const { return m_newRegistration != 0; }
  void SetNewRegistration(bool set) { m_newRegistration = set ? 1 : 0; }
  bool GetShowPrivilegedIcon() const { return m_showPrivilegedIcon != 0; }
  bool GetShowPreferencesIcon() const { return m_showPreferencesIcon != 0; }
  bool GetShowAdAsFirstRow() const { return m_adAsFirstRow != 0; }
  bool GetShowAdAsLastRow() const { return m_adAsLastRow != 0; }
  bool GetHideSIP() const { return m_hideSIP != 0; }
  bool UsesStorageCard() const { return m_storageCheck != 0; }
  LONG GetSystemUpdateCheckFrequency() const { return m_updateCheckDays; }
  LONG GetAdPackageDownloadFrequency() const { return m_adDownloadDays; }
  CeString GetBaseURLWidgets() const { return m_baseURLWidgets; }
  CeString GetBaseURLAds() const { return m_baseURLAds; }
  CeString GetBaseURLSystemUpdate() const { return m_baseURLSystemUpdate; }
  CeString GetBaseURLRegistration() const { return m_baseURLRegistration; }
  CeString GetBaseURLViewLog() const { return m_baseURLViewLog; }
  CeString GetSponsorID() const { return m_sponsorId; }
  CeString GetPhoneType() const { return m_phoneType; }
  CeString GetPlatformType() const { return m_platformType; }
  CeString GetOsVersion() const { return m_osVersion; }
  CeString GetVersion() const { return m_version; }
  CeString GetFallbackEmail() const { return m_fallbackEmail; }
  CeString GetFallbackPassword() const { return m_fallbackPassword; }
  // Setting RequireVerifiedUpdates ("TRUE"): only packages whose digest the
  // release list gives are staged.
  bool GetRequireVerifiedUpdates() const { return m_requireVerifiedUpdates != 0; }

  // The copies of the account values and the two labels, read directly by
  // the session login and the screens.
  const CeString& GetEmail() const { return m_email; }
  const CeString& GetPassword() const { return m_password; }
  // A copy: request threads replace and clear it while others read it.
  CeString GetSessionId() const;
  const CeString& GetUserId() const { return m_userId; }
  const CeString& GetProfileId() const { return m_profileId; }
  const CeString& GetPrivilegedIconLabel() const { return m_privilegedIconLabel; }
  const CeString& GetPreferencesIconLabel() const { return m_preferencesIconLabel; }

  // Process-wide switches.
  static void SetWizardActive(bool active);
  static bool IsWizardActive();
  static void SetWizardOrganizeDone(bool done);
  static bool IsWizardOrganizeDone();
  static void SetSessionMode(bool on);
  static bool IsSessionMode();

 private:
  CAppSettings();
  int ApplySettingsFile();
  void ApplyEntry(TiXmlElement* entry, std::vector<TiXmlElement*>& clearPasswords,
                  CeString& filePassword);
  void MoveFallbackPassword(TiXmlDocument& document,
                            const std::vector<TiXmlElement*>& clearPasswords,
                            const std::u16string& settingsPath);
  bool ReadShortValue(const WCHAR* name, size_t maxChars, CeString& copy);
  void WriteFlag(const WCHAR* name, const WCHAR* value);
  std::u16string DataFolder() const;
  std::u16string AsideFolder() const;

  LONG m_firstRun = 0;
  LONG m_newRegistration = 0;
  CeString m_email;
  CeString m_password;
  mutable std::mutex m_sessionIdMutex;
  CeString m_sessionId;  // guarded by m_sessionIdMutex
  CeString m_userId;
  CeString m_profileId;
  CeString m_privilegedIconLabel;
  LONG m_showPrivilegedIcon = 0;
  CeString m_preferencesIconLabel;
  LONG m_showPreferencesIcon = 1;
  LONG m_adAsFirstRow = 0;
  LONG m_adAsLastRow = 0;
  LONG m_hideSIP = 1;
  LONG m_storageCheck = 1;
  CeString m_baseURLWidgets;
  CeString m_baseURLAds;
  CeString m_baseURLSystemUpdate;
  CeString m_baseURLRegistration;
  CeString m_baseURLViewLog;
  mvpath m_path;
  LONG m_updateCheckDays = kDefaultUpdateCheckDays;
  LONG m_adDownloadDays = kDefaultAdDownloadDays;
  CeString m_sponsorId;
  CeString m_phoneType;
  CeString m_platformType;
  CeString m_osVersion;
  CeString m_version;
  CeString m_fallbackEmail;
  CeString m_fallbackPassword;
  LONG m_requireVerifiedUpdates = 0;
};
