/*
 * Keeps the program's settings in one shared object, filled from built-in defaults, then the
 * product's registry key, then the XML settings file, which overrides the defaults it names.
 * Account, session and id setters write the registry first and change the copy in memory only
 * after the write succeeded. Passwords, the session id and the registration data go through
 * protectedvalue. The file also looks after the subscription files in the data folder: it deletes
 * them, sets them aside for another account's sign-in and puts them back, under the change lock
 * where that can be had.
 */
#include "model/CAppSettings.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <tinyxml.h>

#include "ce/tapi.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/DeviceInfo.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/StorageGuard.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "model/ProtectedValue.h"
#include "model/StateFile.h"
#include "model/SubChanges.h"

namespace {

// Guards the creation and deletion of the object, not its fields; the session id has a mutex of
// its own.
std::mutex g_instanceMutex;
CAppSettings* g_instance = nullptr;

// The storage guard of the core library asks the setting through this copy,
// which a settings object under construction has already filled.
std::atomic<bool> g_usesStorageCard{false};
// Reads the atomic and does not go through Instance(), which would lock g_instanceMutex a second
// time if the guard asked while the object is being built.
bool UsesStorageCardSetting() { return g_usesStorageCard.load(); }

// These flags lie outside the object, so they keep their values when it is destroyed and built
// again.
std::atomic<bool> g_wizardActive{false};
std::atomic<bool> g_wizardOrganizeDone{false};
// The settings file can only switch this off, so building the object again does not switch it back
// on.
std::atomic<bool> g_sessionMode{true};

// Telephony names of the phone-number query.
constexpr const WCHAR* kTapiAppName = u"ExTapi_Lib";
constexpr const WCHAR* kCellularLine = u"Cellular Line";
constexpr DWORD kTapiVersion = 0x20000;
// Only the size of the first try; QueryCaps enlarges the buffer when a structure needs more.
constexpr DWORD kCapsBufferBytes = 512;

// Null becomes an empty text, so an XML element without text reads the same as one that is
// missing.
CeString Widen(const char* text) {
  CeString wide;
  wide = text != nullptr ? text : "";
  return wide;
}

// The values that hold secrets (see the class comment).
bool IsSecretValue(const WCHAR* name) {
  // DeleteKey asks this to decide whether a deletion must be flushed. The comparison is exact, and
  // a null name matches nothing.
  for (const WCHAR* secret : {CAppSettings::kPasswordValue, CAppSettings::kSessionIdValue,
                              CAppSettings::kRegisterDataValue, CAppSettings::kPreRegisterDataValue,
                              CAppSettings::kFallbackPasswordValue}) {
    if (name != nullptr && wcscmp(name, secret) == 0) return true;
  }
  return false;
}

// The files of the user's subscription data in folder: the status, the
// order, the pending changes with their markers and the server's answer to
// them, the sync schedule, the save time, and every widget's preference
// values (nnnWP.dta).
std::vector<std::u16string> SubscriptionFilesIn(const std::u16string& folder) {
  // These names are listed whether or not the files exist, so users of the list must cope with
  // missing ones.
  std::vector<std::u16string> names = {
      subchanges::kStatusFile,    subchanges::kChangesFile,      subchanges::kServerAnswerFile,
      subchanges::kTransDateFile, subchanges::kOrderChangedFile, subchanges::kSubsChangedFile,
      subchanges::kOrderFile,     u"Mirevo_Frequency",           u"user_save_time"};
  std::u16string pattern;
  mvpath::Join(folder.c_str(), u"*", pattern);
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  // A folder that is missing or cannot be searched still yields the fixed names.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    // Folders are left out, so the folder of files set aside is never listed among the files. The
    // text ".dta" may stand anywhere in the name, and a fixed name that holds it is listed twice;
    // MoveFiles passes over the second once the first move has taken the source.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        wcsstr(entry.cFileName, u".dta") != nullptr) {
      names.emplace_back(entry.cFileName);
    }
  } while (FindNextFileW(find, &entry));
  // All names are gathered before the caller deletes or moves anything, so the search never runs
  // over a folder that is changing.
  FindClose(find);
  return names;
}

// The change files are moved or deleted under their lock, so that the sync
// service never reads them half gone; without the lock they go all the same.
std::unique_ptr<SubChangesLock> TakeChangeLock(const char16_t* operation) {
  // The caller keeps the pointer for as long as its file work lasts, since destroying it ends the
  // lock. A null result means that the work goes on without one.
  try {
    return std::make_unique<SubChangesLock>();
  } catch (const MVException&) {
    std::u16string line = u"CAppSettings::";
    line += operation;
    line += u"() without the change lock";
    TraceLog::Log(line.c_str(), 1);
    return nullptr;
  }
}

void DeleteSubscriptionFiles(const std::u16string& folder) {
  for (const std::u16string& name : SubscriptionFilesIn(folder)) {
    std::u16string path;
    mvpath::Join(folder.c_str(), name.c_str(), path);
    CFileMgr::DeleteFile(path.c_str());
  }
}

// Moves the files named that from holds into to, over any of the same name.
void MoveFiles(const std::u16string& from, const std::u16string& to,
               const std::vector<std::u16string>& names) {
  for (const std::u16string& name : names) {
    std::u16string source;
    std::u16string target;
    mvpath::Join(from.c_str(), name.c_str(), source);
    mvpath::Join(to.c_str(), name.c_str(), target);
    // Checked before the target is deleted, so a name with no source costs nothing at the
    // destination and leaves no error in the log.
    if (GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    // MoveFileW does not replace an existing file, so the old one has to go first.
    DeleteFileW(target.c_str());
    // A file that cannot be moved is logged and the loop goes on with the others.
    if (!MoveFileW(source.c_str(), target.c_str())) {
      TraceLog::LogError((u"CAppSettings: not moved: " + name).c_str(),
                         static_cast<LONG>(GetLastError()));
    }
  }
}

// "FALSE" clears a switch, any other text sets it.
LONG FlagUnlessFalse(const CeString& value) { return value == u"FALSE" ? 0 : 1; }

// A text of a variable-sized telephony structure.
std::u16string CapsText(const BYTE* caps, DWORD offset, DWORD size) {
  std::u16string text;
  // The offset counts from the start of the structure. Each character is put together from two
  // bytes, low byte first, so the text need not be aligned: 0x43 0x00 gives "C". A size of 5
  // yields at most two characters, because the odd last byte is ignored, and a zero ends the text
  // early.
  for (DWORD i = 0; i + 1 < size; i += 2) {
    const WCHAR unit = static_cast<WCHAR>(caps[offset + i] | (caps[offset + i + 1] << 8));
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

// Calls query with a buffer of the structure that grows to what the call
// says it needs. False when it fails.
template <typename Caps, typename Query>
bool QueryCaps(std::vector<BYTE>& buffer, Query query) {
  // Two tries are enough: if 512 bytes are given and 700 needed, the first call reports 700, the
  // buffer grows, and the second call fills it. The pointer is taken anew in each round because
  // assign may move the storage.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto* caps = reinterpret_cast<Caps*>(buffer.data());
    // The call learns from this field how much room it has, so it must be set before every try.
    caps->dwTotalSize = static_cast<DWORD>(buffer.size());
    if (query(caps) != 0) return false;
    if (caps->dwNeededSize <= caps->dwTotalSize) return true;
    buffer.assign(caps->dwNeededSize, 0);
  }
  return false;
}

// The address text of the device's cellular line, at most capacity-1
// characters; E_FAIL or E_OUTOFMEMORY when there is none.
HRESULT QueryPhoneNumber(DWORD address, WCHAR* out, size_t capacity) {
  HLINEAPP app = nullptr;
  DWORD devices = 0;
  DWORD version = kTapiVersion;
  LINEINITIALIZEEXPARAMS params = {};
  params.dwTotalSize = sizeof params;
  // With event notification TAPI needs no callback, which is why the null is passed below.
  params.dwOptions = LINEINITIALIZEEXOPTION_USEEVENT;
  if (lineInitializeEx(&app, GetModuleInstance(), nullptr, kTapiAppName, &devices, &version,
                       &params) != 0) {
    return E_FAIL;
  }
  // From here on every path must reach lineShutdown. The catch below turns a failed allocation
  // into a result so that it cannot skip the shutdown.
  HRESULT result = E_FAIL;
  try {
    std::vector<BYTE> buffer(kCapsBufferBytes, 0);
    DWORD chosen = 0xFFFFFFFF;
    DWORD chosenVersion = kTapiVersion;
    // 0xFFFFFFFF means that no line is chosen yet; the first line with the wanted name ends the
    // search. Devices that refuse the version or the query are passed over.
    for (DWORD device = 0; device < devices && chosen == 0xFFFFFFFF; ++device) {
      DWORD negotiated = 0;
      LINEEXTENSIONID extension = {};
      if (lineNegotiateAPIVersion(app, device, kTapiVersion, kTapiVersion, &negotiated,
                                  &extension) != 0) {
        continue;
      }
      const bool got = QueryCaps<LINEDEVCAPS>(buffer, [&](LINEDEVCAPS* caps) {
        return lineGetDevCaps(app, device, negotiated, 0, caps);
      });
      if (!got) continue;
      const auto* caps = reinterpret_cast<const LINEDEVCAPS*>(buffer.data());
      if (CapsText(buffer.data(), caps->dwLineNameOffset, caps->dwLineNameSize) == kCellularLine) {
        chosen = device;
        chosenVersion = negotiated;
      }
    }
    // Without a matching line the query is made with the 0xFFFFFFFF marker, and when it fails the
    // result stays E_FAIL.
    const bool got = QueryCaps<LINEADDRESSCAPS>(buffer, [&](LINEADDRESSCAPS* caps) {
      return lineGetAddressCaps(app, chosen, address, chosenVersion, 0, caps);
    });
    if (got) {
      const auto* caps = reinterpret_cast<const LINEADDRESSCAPS*>(buffer.data());
      if (caps->dwAddressSize != 0) {
        const std::u16string number =
            CapsText(buffer.data(), caps->dwAddressOffset, caps->dwAddressSize);
        // A longer number is cut, leaving room for the closing zero: a capacity of 5 keeps four
        // characters. The capacity must be at least 1, because the subtraction is unsigned.
        const size_t length = number.size() < capacity - 1 ? number.size() : capacity - 1;
        number.copy(out, length);
        out[length] = 0;
        result = S_OK;
      }
    }
  } catch (const std::bad_alloc&) {
    result = E_OUTOFMEMORY;
  }
  lineShutdown(app);
  return result;
}

}  // namespace

// The constructor runs with the mutex held, so nothing it calls may call Instance() again. The
// object stays owned here, and callers must not delete it.
CAppSettings* CAppSettings::Instance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  if (g_instance == nullptr) g_instance = new CAppSettings();
  return g_instance;
}

// Pointers handed out earlier are invalid afterwards. Clearing g_instance lets the next Instance()
// build a new object from the registry and the settings file.
void CAppSettings::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceMutex);
  delete g_instance;
  g_instance = nullptr;
}

// The defaults must be in place before Load, because the settings file replaces a value only where
// it gives a non-empty one.
CAppSettings::CAppSettings()
    : m_baseURLWidgets(kServerRoot), m_baseURLAds(kServerRoot), m_version(kProgramVersion) {
  Scoper scope("CAppSettings::CAppSettings()");
  std::u16string text;
  m_privilegedIconLabel = LoadResourceString(text, GetModuleInstance(), kPrivilegedLabelString);
  m_preferencesIconLabel = LoadResourceString(text, GetModuleInstance(), kPreferencesLabelString);
  // The formats put the path straight after the root, so kServerRoot has to end in a slash.
  m_baseURLSystemUpdate = FormatString(text, u"%sreleases/current", kServerRoot);
  m_baseURLRegistration = FormatString(text, u"%susers/", kServerRoot);
  m_baseURLViewLog = FormatString(text, u"%sviewlogs/", kServerRoot);
  m_phoneType = u"Unknown";
  m_platformType = u"Unknown";
  m_osVersion = u"Unknown";

  Load();

  WCHAR oem[kPlatformTextUnits] = {};
  WCHAR platform[kPlatformTextUnits] = {};
  WCHAR version[kVersionTextUnits] = {};
  // When the query fails, the three texts keep the "Unknown" set above.
  if (GetPlatformInfo(oem, platform, version) == 0) {
    m_phoneType = oem;
    m_platformType = platform;
    m_osVersion = version;
  }
  m_newRegistration = 0;
  SetStorageCardSetting(UsesStorageCardSetting);
}

CAppSettings::~CAppSettings() = default;

// A value that is missing or longer than maxChars gives false and leaves copy untouched; nothing
// is cut to fit. Load relies on this to keep a field's earlier value.
bool CAppSettings::ReadShortValue(const WCHAR* name, size_t maxChars, CeString& copy) {
  std::u16string value;
  if (!RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(name, value)) return false;
  if (value.size() > maxChars) return false;
  copy = value.c_str();
  return true;
}

int CAppSettings::Load() {
  Scoper scope("CAppSettings::Load()");
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  // Opened only to learn whether the key exists. Without it this is a first run, and the storage
  // card is checked as a precaution until a path is known.
  HKEY handle = key.Open(false);
  if (handle == nullptr) {
    m_firstRun = 1;
    m_storageCheck = 1;
  } else {
    key.Close(handle);
    // The folder locator owns PATH and has written it by now; a missing
    // value counts as the card's folder and is left for the locator.
    std::u16string path;
    if (!key.GetString(kPathValue, path)) path = kStorageCardPrefix;
    // The card is checked when the program runs from it: its folder, or a
    // folder below it; "\Storage Cards2" is another folder.
    const size_t prefix = wcslen(kStorageCardPrefix);
    // The comparison ignores case, and the character after the prefix decides. For a 13-character
    // prefix such as "\Storage Card", "\Storage Cards2" has an "s" at index 13 and is refused,
    // while a backslash there, or a path that ends there, is accepted.
    const bool onCard = path.size() >= prefix &&
                        _wcsnicmp(path.c_str(), kStorageCardPrefix, prefix) == 0 &&
                        (path.size() == prefix || path[prefix] == u'\\');
    m_storageCheck = onCard ? 1 : 0;

    CeString ver;
    const bool hasVer = ReadShortValue(kVerValue, kMaxShortValue, ver);
    ReadShortValue(kEmailValue, kMaxShortValue, m_email);
    std::u16string password;
    if (protectedvalue::Read(kPasswordValue, kMaxShortValue, password)) {
      m_password = password.c_str();
    }
    ReadShortValue(kUserIdValue, kMaxShortValue, m_userId);
    ReadShortValue(kProfileIdValue, kMaxShortValue, m_profileId);
    std::u16string sessionId;
    if (protectedvalue::Read(kSessionIdValue, kMaxSessionId, sessionId)) {
      m_sessionId = sessionId.c_str();
    }
    // An existing key still counts as a first run when no version is stored and the first-launch
    // value is not "N". DeleteAllUserInfo brings about exactly this state.
    if ((!hasVer || ver.IsEmpty()) && IsFirstLaunchFlagSet()) m_firstRun = 1;
  }
  // Set after both branches, so the storage guard's copy agrees with m_storageCheck whether or not
  // the key existed.
  g_usesStorageCard = m_storageCheck != 0;
  return ApplySettingsFile();
}

int CAppSettings::ApplySettingsFile() {
  std::u16string configDir;
  std::u16string settingsPath;
  m_path.GetConfigDir(configDir);
  mvpath::Join(configDir.c_str(), kSettingsFile, settingsPath);

  // Stays -1 when the file does not load or has no "veltra" root. Load passes this on, so its
  // result speaks of the settings file and not of the registry.
  int result = -1;
  // The pointers belong to document and are valid only as long as it lives, so the passwords are
  // cleared before this method returns.
  std::vector<TiXmlElement*> clearPasswords;
  CeString filePassword;
  TiXmlDocument document;
  if (LoadXmlFile(document, settingsPath.c_str())) {
    TiXmlElement* root = document.FirstChildElement("veltra");
    if (root != nullptr) {
      result = 0;
      TiXmlElement* first = root->FirstChildElement("setting");
      // NextSibling also visits comments and other nodes, which ToElement answers with null. Only
      // the first entry is looked up by the name "setting"; later elements are applied whatever
      // their name.
      for (TiXmlNode* entry = first; entry != nullptr; entry = entry->NextSibling()) {
        TiXmlElement* element = entry->ToElement();
        if (element == nullptr) continue;
        ApplyEntry(element, clearPasswords, filePassword);
      }
    }
  } else {
    TraceLog::Log(u"CAppSettings::Load() settings file not loaded", 2);
  }

  // A password in the file wins over the stored one. Once it has been moved, the file's element is
  // empty, and later starts take the other branch.
  if (!filePassword.IsEmpty()) {
    m_fallbackPassword = filePassword;
    MoveFallbackPassword(document, clearPasswords, settingsPath);
  } else {
    std::u16string stored;
    if (protectedvalue::Read(kFallbackPasswordValue, kMaxRegisterData, stored)) {
      m_fallbackPassword = stored.c_str();
    }
  }
  return result;
}

void CAppSettings::ApplyEntry(TiXmlElement* entry, std::vector<TiXmlElement*>& clearPasswords,
                              CeString& filePassword) {
  // Returns an empty text for an element that is missing or has no text, and the lines below take
  // that as "not given" and keep the present value. The optional second argument receives the
  // element itself.
  auto value = [entry](const char* name, TiXmlElement** element = nullptr) {
    TiXmlElement* setting = entry->FirstChildElement(name);
    if (element != nullptr) *element = setting;
    return Widen(setting != nullptr ? setting->GetText() : nullptr);
  };
  CeString text;
  if (!(text = value("PrivilegedIconLabel")).IsEmpty()) m_privilegedIconLabel = text;
  if (!(text = value("ShowPrivilegedIcon")).IsEmpty()) m_showPrivilegedIcon = FlagUnlessFalse(text);
  if (!(text = value("PreferencesIconLabel")).IsEmpty()) m_preferencesIconLabel = text;
  if (!(text = value("ShowPreferencesIcon")).IsEmpty()) {
    m_showPreferencesIcon = FlagUnlessFalse(text);
  }
  // These switches can only be turned on here: a missing entry or any text but "TRUE" leaves them
  // as they are.
  if (value("ShowAdAsFirstSourceSelectionRow") == u"TRUE") m_adAsFirstRow = 1;
  if (value("ShowAdAsLastSourceSelectionRow") == u"TRUE") m_adAsLastRow = 1;
  if (!(text = value("BaseURLWidgets")).IsEmpty()) m_baseURLWidgets = text;
  if (!(text = value("BaseURLAds")).IsEmpty()) m_baseURLAds = text;
  if (!(text = value("BaseURLSystemUpdate")).IsEmpty()) m_baseURLSystemUpdate = text;
  if (!(text = value("BaseURLRegistration")).IsEmpty()) m_baseURLRegistration = text;
  if (!(text = value("BaseURLViewLog")).IsEmpty()) m_baseURLViewLog = text;
  if (!(text = value("SystemUpdateCheckFrequency")).IsEmpty()) {
    m_updateCheckDays = text.ToLong();
  }
  if (!(text = value("AdPackageDownloadFrequency")).IsEmpty()) {
    m_adDownloadDays = text.ToLong();
  }
  if (value("HTTPSessionMode") == u"FALSE") SetSessionMode(false);
  // The file can demand verified updates but has no text that withdraws the demand.
  if (value("RequireVerifiedUpdates") == u"TRUE") m_requireVerifiedUpdates = 1;
  if (!(text = value("HideSIP")).IsEmpty()) m_hideSIP = FlagUnlessFalse(text);
  if (!(text = value("SponsorID")).IsEmpty()) m_sponsorId = text;
  if (!(text = value("LoggingLevel")).IsEmpty()) {
    // The level is not kept in the object; it goes straight to the registry.
    RegistryKey(kProductKeyPath, HKEY_CURRENT_USER)
        .SetDword(kLogLevelValue, static_cast<DWORD>(text.ToLong()));
  }
  if (!(text = value("FallbackAccountEmail")).IsEmpty()) m_fallbackEmail = text;
  TiXmlElement* password = nullptr;
  if (!(text = value("FallbackAccountPassword", &password)).IsEmpty()) {
    // With several entries the last password counts, but every element that held one is
    // remembered, so that all of them are emptied later.
    filePassword = text;
    clearPasswords.push_back(password);
  }
}

// The settings file is shipped in clear text. A fallback password found in
// it moves into a protected registry value under the setting's name, and
// the file keeps the element without its text; a later file giving a
// password again replaces the stored one the same way.
void CAppSettings::MoveFallbackPassword(TiXmlDocument& document,
                                        const std::vector<TiXmlElement*>& clearPasswords,
                                        const std::u16string& settingsPath) {
  // The registry comes first: the file may lose its text only when the protected copy exists. If
  // the write fails, the file stays as it is and the password is still in memory for this run.
  try {
    protectedvalue::Write(kFallbackPasswordValue, m_fallbackPassword);
  } catch (const MVException&) {
    TraceLog::Log(u"CAppSettings::Load() fallback password not stored protected", 1);
    return;
  }
  // Clear removes the element's children and so its text, while the element stays in the document.
  for (TiXmlElement* element : clearPasswords) element->Clear();
  TiXmlPrinter printer;
  document.Accept(&printer);
  // If the file cannot be replaced it still holds the password, and the next Load tries the move
  // again.
  if (!statefile::Replace(settingsPath.c_str(), printer.CStr(), printer.Size())) {
    TraceLog::Log(u"CAppSettings::Load() settings file keeps the fallback password", 1);
  }
}

// True says only that the product key could be opened. When the value itself cannot be read, the
// buffer stays as the caller left it. The buffer needs room for the text and a closing zero.
bool CAppSettings::GetRegisterData(WCHAR* buffer, const WCHAR* name) {
  Scoper scope("CAppSettings::GetRegisterData()");
  if (name == nullptr) name = kRegisterDataValue;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  std::u16string text;
  if (protectedvalue::Read(name, kMaxRegisterData, text)) {
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
  }
  return true;
}

// A null name selects the usual registration value. A failed write is logged, and the caller is
// not told.
void CAppSettings::SetRegisterData(const WCHAR* text, const WCHAR* name) {
  Scoper scope("CAppSettings::SetRegisterData()");
  try {
    protectedvalue::Write(name != nullptr ? name : kRegisterDataValue, text);
  } catch (const MVException&) {
    TraceLog::Log(u"CAppSettings::SetRegisterData() not written", 1);
  }
}

// Writes both values when either differs and both are given, or the e-mail
// alone when only it differs; the session of the old account is dropped.
// A registry write that fails leaves the copies as they were and answers
// false, so a caller never takes an unsaved account for a saved one.
bool CAppSettings::SetCredential(const WCHAR* email, const WCHAR* password) {
  Scoper scope("CAppSettings::SetCredential()");
  const CeString newEmail(email);
  const CeString newPassword(password);
  const bool emailDiffers = newEmail != m_email;
  const bool passwordDiffers = newPassword != m_password;
  try {
    // An empty password with a changed e-mail falls through to the next branch and leaves the
    // stored password alone. If nothing differs, or the e-mail is empty, the answer is false and
    // the session stays.
    if ((emailDiffers || passwordDiffers) && !newEmail.IsEmpty() && !newPassword.IsEmpty()) {
      RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(kEmailValue, newEmail);
      protectedvalue::Write(kPasswordValue, newPassword);
      // The copies change only after both writes have returned without an exception.
      m_email = newEmail;
      m_password = newPassword;
    } else if (emailDiffers && !newEmail.IsEmpty()) {
      RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(kEmailValue, newEmail);
      m_email = newEmail;
    } else {
      return false;
    }
  } catch (const MVException&) {
    TraceLog::Log(u"CAppSettings::SetCredential() account not stored", 1);
    return false;
  }
  DeleteSessionId();
  return true;
}

// Returns a copy made under the lock, since another thread may replace or delete the id meanwhile.
CeString CAppSettings::GetSessionId() const {
  std::lock_guard<std::mutex> guard(m_sessionIdMutex);
  return m_sessionId;
}

void CAppSettings::SetSessionId(const WCHAR* text) {
  try {
    // The lock spans both the write and the copy, so the registry and the member cannot be left
    // with ids from two different threads. When the write throws, the old id stays in the member.
    std::lock_guard<std::mutex> guard(m_sessionIdMutex);
    // The cookie opens the account as the password does.
    protectedvalue::Write(kSessionIdValue, text);
    m_sessionId = text;
  } catch (const MVException&) {
    TraceLog::Log(u"CAppSettings::SetSessionId() not stored", 1);
  }
}

void CAppSettings::SetSystemId(const WCHAR* userId, const WCHAR* profileId) {
  try {
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    // A null argument leaves that id alone. The two are stored one after the other, so a failure
    // at the second does not undo the first.
    if (userId != nullptr) {
      key.SetString(kUserIdValue, userId);
      m_userId = userId;
    }
    if (profileId != nullptr) {
      key.SetString(kProfileIdValue, profileId);
      m_profileId = profileId;
    }
  } catch (const MVException&) {
    TraceLog::Log(u"CAppSettings::SetSystemId() not stored", 1);
  }
}

// Changes the registry alone; callers empty the copy in memory themselves. A key or value that is
// not there is passed over silently.
void CAppSettings::DeleteKey(const WCHAR* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kProductKeyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
    return;
  }
  // A secret deleted must not stay in the registry's files.
  if (RegDeleteValueW(key, name) == ERROR_SUCCESS && IsSecretValue(name)) RegFlushKey(key);
  RegCloseKey(key);
}

void CAppSettings::DeleteCredential() {
  DeleteKey(kEmailValue);
  DeleteKey(kPasswordValue);
  m_email.Empty();
  m_password.Empty();
}

// The mutex is not recursive, so this must not be called by code that already holds it. The lock
// keeps SetSessionId from storing a new id between the two deletions.
void CAppSettings::DeleteSessionId() {
  std::lock_guard<std::mutex> guard(m_sessionIdMutex);
  DeleteKey(kSessionIdValue);
  m_sessionId.Empty();
}

void CAppSettings::DeleteSystemId() {
  DeleteKey(kUserIdValue);
  DeleteKey(kProfileIdValue);
  m_userId.Empty();
  m_profileId.Empty();
}

void CAppSettings::DeleteRegisterData() {
  DeleteKey(kRegisterDataValue);
  DeleteKey(kPreRegisterDataValue);
}

void CAppSettings::DeleteVer() { DeleteKey(kVerValue); }

// Resetting the flag and deleting the version together make the next Load see a first run. The
// subscription files are not touched; DeleteSubscriptions does that.
void CAppSettings::DeleteAllUserInfo() {
  ResetFirstLaunchFlag();
  DeleteVer();
  DeleteCredential();
  DeleteSystemId();
  DeleteSessionId();
  DeleteRegisterData();
}

std::u16string CAppSettings::DataFolder() const {
  std::u16string folder;
  m_path.GetDataDir(folder);
  return folder;
}

void CAppSettings::DeleteSubscriptions() {
  Scoper scope("CAppSettings::DeleteSubscriptions()");
  // Held to the end of the method, so it covers the files in the data folder and those set aside.
  const std::unique_ptr<SubChangesLock> lock = TakeChangeLock(u"DeleteSubscriptions");
  DeleteSubscriptionFiles(DataFolder());
  // A program ended during another account's sign-in leaves the account
  // held then set aside.
  DeleteSubscriptionsAside();
}

// The folder lies inside the data folder, so setting files aside and putting them back are moves
// between neighbouring folders.
std::u16string CAppSettings::AsideFolder() const {
  std::u16string folder;
  mvpath::Join(DataFolder().c_str(), kSubscriptionsAsideFolder, folder);
  return folder;
}

void CAppSettings::SetSubscriptionsAside() {
  Scoper scope("CAppSettings::SetSubscriptionsAside()");
  const std::u16string folder = DataFolder();
  const std::u16string aside = AsideFolder();
  const std::unique_ptr<SubChangesLock> lock = TakeChangeLock(u"SetSubscriptionsAside");
  // What an earlier sign-in left there is no longer anyone's.
  CFileMgr::DeleteFolder(aside.c_str(), true);
  // If the folder cannot be made, nothing is moved and the account's files stay where they are.
  // PutSubscriptionsBack recognises that case by the missing folder.
  if (!CreateDirectoryW(aside.c_str(), nullptr)) {
    TraceLog::LogError(u"CAppSettings::SetSubscriptionsAside() no folder to set them aside in",
                       static_cast<LONG>(GetLastError()));
    return;
  }
  MoveFiles(folder, aside, SubscriptionFilesIn(folder));
}

void CAppSettings::PutSubscriptionsBack() {
  Scoper scope("CAppSettings::PutSubscriptionsBack()");
  const std::u16string aside = AsideFolder();
  const std::unique_ptr<SubChangesLock> lock = TakeChangeLock(u"PutSubscriptionsBack");
  // Without the folder nothing was set aside, and the data folder holds the
  // account's own files still.
  if (!CFileMgr::PathExists(aside.c_str())) return;
  const std::u16string folder = DataFolder();
  // The other account's files go first. MoveFiles replaces only files of the same name, so the
  // preferences of a widget that only the other account had would otherwise stay behind.
  DeleteSubscriptionFiles(folder);
  MoveFiles(aside, folder, SubscriptionFilesIn(aside));
  // Removed last, since its presence is the sign that something was set aside; left in place, it
  // would make a second call delete the files just put back.
  CFileMgr::DeleteFolder(aside.c_str(), true);
}

// Takes no lock itself; DeleteSubscriptions calls it with the lock already taken.
void CAppSettings::DeleteSubscriptionsAside() {
  CFileMgr::DeleteFolder(AsideFolder().c_str(), true);
}

void CAppSettings::WriteFlag(const WCHAR* name, const WCHAR* value) {
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).SetString(name, value);
}

void CAppSettings::ActivateRegFlag() { WriteFlag(kRegChangeValue, u"Y"); }
void CAppSettings::ClearRegFlag() { WriteFlag(kRegChangeValue, u"N"); }
// The sense is reversed: "N" records that the first launch is over, and "Y" asks for it to be
// treated as new.
void CAppSettings::SetFirstLaunchFlag() { WriteFlag(kFirstLaunchValue, u"N"); }
void CAppSettings::ResetFirstLaunchFlag() { WriteFlag(kFirstLaunchValue, u"Y"); }

// Only a stored "Y" counts as set; a missing value or a failed read means no.
bool CAppSettings::IsRegFlagSet() {
  try {
    std::u16string value;
    return RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(kRegChangeValue, value) &&
           value == u"Y";
  } catch (const MVException&) {
    return false;
  }
}

// Here doubt falls the other way: a missing value, a failed read or any text but "N" counts as a
// first launch.
bool CAppSettings::IsFirstLaunchFlagSet() {
  try {
    std::u16string value;
    return !(RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(kFirstLaunchValue, value) &&
             value == u"N");
  } catch (const MVException&) {
    return true;
  }
}

void CAppSettings::SetLocalVersions(const WCHAR* text) { WriteFlag(kVersionsValue, text); }

// The result of the read is not checked, because value stays empty when nothing is stored.
CeString CAppSettings::GetLocalVersions() {
  std::u16string value;
  RegistryKey(kProductKeyPath, HKEY_CURRENT_USER).GetString(kVersionsValue, value);
  return CeString(value.c_str());
}

// Returns -1 and leaves the registry alone when the file cannot be read. Longer files are cut to
// 2048 bytes, of which at most 1024 characters are converted.
int CAppSettings::VersionFileToRegistry(const WCHAR* path) {
  constexpr size_t kMaxBytes = 2048;
  constexpr size_t kMaxChars = 1024;
  std::string bytes;
  if (!statefile::ReadAll(path, bytes)) return -1;
  if (bytes.size() > kMaxBytes) bytes.resize(kMaxBytes);
  // mbstowcs writes no closing zero when it fills the whole limit, so the extra, zeroed element
  // ends the text.
  std::vector<WCHAR> wide(kMaxChars + 1, 0);
  mbstowcs(wide.data(), bytes.c_str(), kMaxChars);
  SetLocalVersions(wide.data());
  return 0;
}

CeString CAppSettings::GetPhoneNumber() {
  WCHAR number[kMaxPhoneNumber + 1] = {};
  // The result can be ignored: number starts out zeroed and is written only on success, so a
  // failure gives an empty text.
  QueryPhoneNumber(0, number, kMaxPhoneNumber + 1);
  return CeString(number);
}

// Without the storage check the answer is true at once and the card is not asked; with it, the
// answer is whether storage is available at this moment.
bool CAppSettings::IsStorageSafe() {
  return !(m_storageCheck != 0 && !CFileMgr::IsStorageAvailable());
}

void CAppSettings::SetWizardActive(bool active) { g_wizardActive = active; }
bool CAppSettings::IsWizardActive() { return g_wizardActive; }
void CAppSettings::SetWizardOrganizeDone(bool done) { g_wizardOrganizeDone = done; }
bool CAppSettings::IsWizardOrganizeDone() { return g_wizardOrganizeDone; }
void CAppSettings::SetSessionMode(bool on) { g_sessionMode = on; }
bool CAppSettings::IsSessionMode() { return g_sessionMode; }
