/*
 * Turns local error numbers and server codes into texts, pictures and follow-up actions, and keeps
 * sync results in the registry until they are shown. ReportSyncResult stores one value per server
 * code, named by the code and holding a comma-separated list of item names. ShowSyncResults later
 * walks these values, looks the codes up with LookupServerError, shows a dialog for them and hands
 * the caller a decision such as a restart. Showing leaves the values in place, so without
 * ClearSyncResults the old items appear again.
 */
#include "core/CErrorManager.h"

#include <cstring>
#include <vector>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/CeString.h"
#include "core/ErrorTexts.h"
#include "core/MVException.h"
#include "core/MessageDialog.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"

namespace {

struct MessageRow {
  int errorId;
  UINT stringId;
};

// An id without a row here keeps IDS_ERR_UNKNOWN in GetErrorMessage, so a new error number needs
// its row as well as its string.
constexpr MessageRow kMessageRows[] = {
    {0, 483},   {1, 484},   {2, 485},   {3, 486},   {100, 487}, {101, 488},
    {102, 489}, {200, 490}, {201, 491}, {202, 492}, {203, 493}, {204, 494},
};
constexpr int kFieldNotValid = 102;
constexpr int kServerSyncError = 200;

void CopyBounded(WCHAR* to, size_t capacity, const std::u16string& text) {
  if (to == nullptr || capacity == 0) return;
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(to, text.data(), n * sizeof(WCHAR));
  to[n] = 0;
}

// Opens (creates) name under the product key; null on failure.
HKEY OpenResultKey(CErrorManager& manager, const WCHAR* name) {
  HKEY app = nullptr;
  if (manager.OpenAppKey(&app) != ERROR_SUCCESS) return nullptr;
  HKEY key = nullptr;
  DWORD disposition = 0;
  const LONG result = RegCreateKeyExW(app, name, 0, nullptr, 0, 0, nullptr, &key, &disposition);
  RegCloseKey(app);
  return result == ERROR_SUCCESS ? key : nullptr;
}

// A REG_SZ value's text; false when it is missing or unreadable.
bool ReadText(HKEY key, const WCHAR* name, std::u16string& out) {
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
  // The first query gives only the size in bytes. The extra zero unit ends the text even when the
  // value was stored without a terminator: ten bytes give a buffer of six units.
  std::vector<WCHAR> data(size / sizeof(WCHAR) + 1, 0);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  out.assign(data.data());
  return true;
}

// The executable's own file name picks the result key, so renaming the program without changing
// this text would send its results to SyncResult.
bool ModuleIsBackgroundSync() {
  CeString name;
  CFileMgr::GetModuleFileName(name);
  return name.Find(u"MvBkSync") >= 0;
}

}  // namespace

CErrorManager& CErrorManager::Instance() {
  // Never destroyed: threads may report until the process ends.
  static CErrorManager* instance = new CErrorManager();
  return *instance;
}

std::u16string CErrorManager::GetErrorMessage(int errorId, const WCHAR* arg) {
  UINT stringId = IDS_ERR_UNKNOWN;
  for (const MessageRow& row : kMessageRows) {
    if (row.errorId == errorId) stringId = row.stringId;
  }
  std::u16string text = LoadProductString(stringId);
  if (errorId != kFieldNotValid) return text;
  std::u16string formatted;
  FormatString(formatted, text.c_str(), arg == nullptr ? u"" : arg);
  return formatted;
}

void CErrorManager::LookupServerError(const CeString& code, WCHAR* message, WCHAR* imagePath,
                                      WCHAR* action) {
  Scoper scope("CErrorManager::LookupServerError()");
  std::u16string messageText;
  std::u16string picture = kDefaultErrorPicture;
  std::u16string actionText;
  std::u16string supportDir;
  bool found = false;
  try {
    mvpath paths;
    paths.GetSupportDir(supportDir);
    std::u16string file;
    paths.GetConfigDir(file);
    JoinPath(file, kErrorIndexFile);
    TiXmlDocument document;
    std::string wanted;
    WideToNarrow(wanted, code);
    TiXmlElement* root =
        LoadXmlFile(document, file.c_str()) ? document.FirstChildElement("errortable") : nullptr;
    for (TiXmlElement* error = root == nullptr ? nullptr : root->FirstChildElement("error");
         error != nullptr; error = error->NextSiblingElement("error")) {
      const char* attribute = error->Attribute("code");
      if (attribute == nullptr || wanted != attribute) continue;
      found = true;
      const char* text = GetElementText(error);
      if (text != nullptr) NarrowToWide(messageText, text);
      const char* image = error->Attribute("image");
      if (image != nullptr && *image != '\0') NarrowToWide(picture, image);
      const char* act = error->Attribute("action");
      if (act != nullptr) NarrowToWide(actionText, act);
      break;
    }
  } catch (const MVException&) {
    found = false;
  }
  // Undoes a picture or action already taken from an entry when an exception cut the reading
  // short.
  if (!found) {
    picture = kDefaultErrorPicture;
    actionText.clear();
  }
  // An entry that was found but has no text gets the general text of error 200, yet keeps its own
  // picture and action.
  if (messageText.empty()) messageText = GetErrorMessage(kServerSyncError);
  std::u16string picturePath = supportDir;
  JoinPath(picturePath, kErrorPictureFolder);
  JoinPath(picturePath, picture.c_str());
  CopyBounded(message, kMessageChars, messageText);
  CopyBounded(imagePath, kImagePathChars, picturePath);
  CopyBounded(action, kActionChars, actionText);
}

int CErrorManager::ShowError(int errorId, const WCHAR* arg) {
  Scoper scope("CErrorManager::ShowError()");
  const std::u16string text = GetErrorMessage(errorId, arg);
  ShowMessageDialog(u"", text.c_str(), u"", nullptr, kMessageMenuBarOk);
  return 0;
}

bool CErrorManager::ReportSyncResult(const WCHAR* itemName, const WCHAR* codeText) {
  Scoper scope("CErrorManager::ReportSyncResult()");
  if (itemName == nullptr || codeText == nullptr) return false;
  HKEY key = OpenResultKey(*this, ModuleIsBackgroundSync() ? kBkSyncResultKey : kSyncResultKey);
  if (key == nullptr) return false;
  std::u16string list;
  if (ReadText(key, codeText, list)) {
    // The 1 is for the comma: a list of 4090 characters still takes a name of 5, making 4096, but
    // not one of 6. A name that does not fit is dropped whole, and the old list is written back
    // unchanged.
    if (list.size() + 1 + wcslen(itemName) <= kMaxResultListChars) {
      list += u",";
      list += itemName;
    } else {
      std::u16string line;
      TraceLog::Log(
          FormatString(line, u"Sync result list of %s is full; %s left off.", codeText, itemName),
          1);
    }
  } else {
    list = itemName;
  }
  const DWORD bytes = static_cast<DWORD>((list.size() + 1) * sizeof(WCHAR));
  const LONG result =
      RegSetValueExW(key, codeText, 0, REG_SZ, reinterpret_cast<const BYTE*>(list.c_str()), bytes);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

int CErrorManager::ShowSyncResults(const WCHAR* keyName, bool* shown) {
  Scoper scope("CErrorManager::ShowSyncResults()");
  bool anyShown = false;
  int decision = kResultNone;
  HKEY key = OpenResultKey(*this, keyName);
  if (key == nullptr) {
    if (shown != nullptr) *shown = false;
    return kResultNone;
  }
  const bool background = wcscmp(keyName, kBkSyncResultKey) == 0;
  std::vector<WCHAR> name(RegistryKey::kMaxValueName + 1);
  std::vector<BYTE> data(512);
  // A decision other than kResultNone ends the loop, so later codes get no dialog in this call.
  // Values must not be deleted in here, as that would shift the indexes of those still to come.
  for (DWORD index = 0; decision == kResultNone; ++index) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    LONG result =
        RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (result == ERROR_MORE_DATA) {
      name.resize(std::max<size_t>(name.size(), nameLength + 1));
      data.resize(std::max<size_t>(data.size(), size + sizeof(WCHAR)));
      // The failed call may have overwritten both lengths, so they are set to the buffer sizes
      // again before the same index is read once more.
      nameLength = static_cast<DWORD>(name.size());
      size = static_cast<DWORD>(data.size());
      result =
          RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    }
    if (result != ERROR_SUCCESS) break;
    const std::u16string code(name.data(), nameLength);
    // This code gets no dialog and returns at once. Dialogs for values listed before it have
    // already been shown, which anyShown tells the caller.
    if (code == kInvalidCredential) {
      RegCloseKey(key);
      if (shown != nullptr) *shown = anyShown;
      return kResultSignInAgain;
    }
    std::u16string items(reinterpret_cast<const WCHAR*>(data.data()), size / sizeof(WCHAR));
    while (!items.empty() && items.back() == 0) items.pop_back();

    WCHAR message[kMessageChars] = {};
    WCHAR picture[kImagePathChars] = {};
    WCHAR action[kActionChars] = {};
    LookupServerError(CeString(code.c_str()), message, picture, action);
    std::u16string text;
    FormatString(text, u"%s\n\n", message);
    int number = 1;
    size_t start = 0;
    // Splits at the commas. For "Clock,Mail" (size 10) the first comma is at 5, so start becomes
    // 6; the second search finds none, comma becomes 10 and start 11, which ends the loop. An
    // empty list still gives one numbered line.
    while (start <= items.size()) {
      size_t comma = items.find(u',', start);
      if (comma == std::u16string::npos) comma = items.size();
      const std::u16string item = items.substr(start, comma - start);
      std::u16string line;
      FormatString(line, u"%d. %s\n", number++, item.c_str());
      text += line;
      start = comma + 1;
    }
    ShowMessageDialog(code.c_str(), text.c_str(), picture, nullptr, kMessageMenuBarOk);
    anyShown = true;
    // A restart asked for by a background result is not passed on: its dialog is shown and the
    // loop goes on to the next value.
    if (wcscmp(action, u"restart") == 0 && !background) decision = kResultRestart;
    if (wcscmp(action, u"systemcheck") == 0) decision = kResultSystemCheck;
  }
  RegCloseKey(key);
  if (shown != nullptr) *shown = anyShown;
  return decision;
}

int CErrorManager::ShowAllSyncResults(bool* shown) {
  bool first = false;
  bool second = false;
  int result = ShowSyncResults(kSyncResultKey, &first);
  // The background results are read only when the first key asked for nothing; otherwise they stay
  // in the registry, not yet shown.
  if (result == kResultNone) result = ShowSyncResults(kBkSyncResultKey, &second);
  if (shown != nullptr) *shown = first || second;
  return result;
}

void CErrorManager::ClearSyncResults() {
  Scoper scope("CErrorManager::ClearSyncResults()");
  for (const WCHAR* name : {kBkSyncResultKey, kSyncResultKey}) {
    std::u16string path = kProductKeyPath;
    JoinPath(path, name);
    RegistryKey(path.c_str(), HKEY_CURRENT_USER).DeleteTree();
  }
}

LONG CErrorManager::OpenAppKey(HKEY* key) {
  *key = nullptr;
  HKEY parent = HKEY_CURRENT_USER;
  for (const WCHAR* level : {u"Software", u"VeltraGroup", u"Mirevo"}) {
    HKEY next = nullptr;
    DWORD disposition = 0;
    const LONG result =
        RegCreateKeyExW(parent, level, 0, nullptr, 0, 0, nullptr, &next, &disposition);
    // Each parent is closed once the next level has been tried, also on failure, so the caller
    // owns just the final handle. HKEY_CURRENT_USER is predefined and not closed here.
    if (parent != HKEY_CURRENT_USER) RegCloseKey(parent);
    if (result != ERROR_SUCCESS) return result;
    parent = next;
  }
  *key = parent;
  return ERROR_SUCCESS;
}
