/*
 * Turns failure codes and sync object ids into display text. GetErrorText looks up server codes in
 * a table read from an XML file on first need, and other codes in a fixed table of string ids.
 * ConstructDescriptiveObjectName chooses a name by the object's kind. The server table is shared
 * between threads: g_tableLock guards each access, while the file is read outside that lock.
 */
#include "core/ErrorTexts.h"

#include <mutex>

#include "ce/windows.h"
#include "core/CErrorManager.h"
#include "core/CeString.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "core/mvpath.h"

namespace {

// Maps a failure code, and optionally one system error, to a string id. A row for a particular
// sysError must stand before a row with 0 for the same code, or it is never reached.
struct ErrorTextRow {
  DWORD code;
  DWORD sysError;  // 0: any
  UINT stringId;
};

// Searched in this order; ended by a row with code 0.
constexpr ErrorTextRow kErrorTextRows[] = {
    {43, 0, IDS_ERR_CONNECTING},
    {44, 0, IDS_ERR_CONNECTING},
    {49, 0, IDS_ERR_CONNECTING},
    {79, 0, IDS_ERR_OBJECT_IN_USE},
    {92, 0, IDS_ERR_SYNC_COMMAND},
    {97, 0, IDS_ERR_SYNC_SERVICE_ENDED},
    {84, 0, IDS_ERR_SUBSCRIPTIONS_OUT_OF_SYNC},
    {72, 0, IDS_ERR_CONTENT_NOT_FOUND},
    {71, 0, IDS_ERR_CONTENT_UNAVAILABLE},
    {46, 0, IDS_ERR_STORING_DATA},
    {47, 0, IDS_ERR_STORING_DATA},
    {48, 0, IDS_ERR_STORING_DATA},
    {80, 0, IDS_ERR_STORING_DATA},
    {81, 0, IDS_ERR_STORING_DATA},
    {82, 0, IDS_ERR_STORING_DATA},
    {75, 0, IDS_ERR_OPEN_CONTENT},
    {85, 0, IDS_ERR_SIGN_IN_AGAIN},
    {0, 0, 0},
};

struct KindName {
  DWORD kind;
  UINT stringId;
};

// Widgets and categories are absent because they are shown by their own names.
constexpr KindName kKindNames[] = {
    {OBJKIND_USER, IDS_OBJ_ACCOUNT},
    {OBJKIND_WIDGET_CATALOGUE, IDS_OBJ_CATALOGUE},
    {OBJKIND_SESSION, IDS_OBJ_SESSION},
    {OBJKIND_USAGE_LOG, IDS_OBJ_USAGE_LOG},
    {OBJKIND_ADS, IDS_OBJ_ADS},
    {OBJKIND_WIDGET_CONTENT, IDS_OBJ_WIDGET_CONTENT},
    {OBJKIND_UPDATE_DOWNLOAD, IDS_OBJ_UPDATE_DOWNLOAD},
    {OBJKIND_UPDATE_CHECK, IDS_OBJ_UPDATE_CHECK},
};

std::mutex g_tableLock;
std::map<std::string, std::string> g_serverErrors;

bool LookupServerMessage(const std::string& code, std::string& message) {
  std::lock_guard<std::mutex> lock(g_tableLock);
  if (g_serverErrors.empty()) return false;
  const auto found = g_serverErrors.find(code);
  if (found == g_serverErrors.end()) return false;
  // Copied while the lock is held, because a reload swaps the map and frees its strings.
  message = found->second;
  return true;
}

bool ServerTableEmpty() {
  std::lock_guard<std::mutex> lock(g_tableLock);
  return g_serverErrors.empty();
}

}  // namespace

std::u16string LoadProductString(UINT id) {
  std::u16string text;
  LoadResourceString(text, GetModuleInstance(), id);
  return text;
}

void LoadServerErrorTable() {
  Scoper scope("LoadServerErrorTable()");
  std::map<std::string, std::string> table;
  TiXmlDocument document;
  bool loaded = false;
  try {
    mvpath paths;
    std::u16string file;
    paths.GetConfigDir(file);
    JoinPath(file, CErrorManager::kErrorIndexFile);
    loaded = LoadXmlFile(document, file.c_str());
  } catch (const MVException&) {
    loaded = false;
  }
  if (!loaded) {
    TraceLog::Log(u"Error loading or parsing server error codes file", 1);
  } else {
    TiXmlElement* root = document.FirstChildElement("errortable");
    if (root == nullptr) {
      TraceLog::Log(u"Couldn't find 'errortable' node in server error codes file", 1);
    } else {
      for (TiXmlElement* error = root->FirstChildElement("error"); error != nullptr;
           error = error->NextSiblingElement("error")) {
        const char* code = error->Attribute("code");
        const char* message = GetElementText(error);
        if (code == nullptr || *code == '\0' || message == nullptr || *message == '\0') continue;
        // emplace keeps an existing entry, so the first of two errors with the same code wins.
        table.emplace(code, message);
      }
    }
  }
  // Reached after a failed load too: an empty table then replaces the old one, and the next server
  // code tries the file again. The old entries are freed after the lock is released, as lock is
  // destroyed before table.
  std::lock_guard<std::mutex> lock(g_tableLock);
  g_serverErrors.swap(table);
}

bool GetErrorText(DWORD code, DWORD sysError, std::u16string& out) {
  out.clear();
  if (IsServerErrorCode(code)) {
    std::string codeText;
    FormatServerErrorCode(code, sysError, codeText);
    // The lock is not held across check and load, because LoadServerErrorTable takes the same
    // non-recursive mutex. Two threads may both load; each builds its own table and the later swap
    // wins.
    if (ServerTableEmpty()) LoadServerErrorTable();
    std::string message;
    std::u16string wideCode;
    NarrowToWide(wideCode, codeText.c_str());
    if (LookupServerMessage(codeText, message)) {
      std::u16string wideMessage;
      NarrowToWide(wideMessage, message.c_str());
      FormatString(out, u"(%s) %s", wideCode.c_str(), wideMessage.c_str());
    } else {
      out = wideCode;
    }
    return true;
  }
  for (const ErrorTextRow* row = kErrorTextRows; row->code != 0; ++row) {
    if (row->code != code) continue;
    if (row->sysError != 0 && row->sysError != sysError) continue;
    // The resource text is itself the format string, with sysError as its argument: code 43 with
    // sysError 5 stops at the first row and formats IDS_ERR_CONNECTING with 5.
    FormatString(out, LoadProductString(row->stringId).c_str(), sysError);
    return true;
  }
  // This format receives the code first and then the system error, so the placeholders of the
  // general text must keep that order.
  FormatString(out, LoadProductString(IDS_ERR_GENERAL).c_str(), code, sysError);
  return false;
}

void ConstructDescriptiveObjectName(DWORD objectId, bool withPrefix,
                                    const std::map<DWORD, std::u16string>& names,
                                    std::u16string& out) {
  out.clear();
  if (objectId == OBJID_EVERYTHING) {
    out = LoadProductString(IDS_OBJ_ALL);
    return;
  }
  const DWORD kind = GetObjectKind(objectId);
  // Only these two kinds are looked up in names and use withPrefix; for other objects both are
  // ignored.
  if (kind == OBJKIND_WIDGET || kind == OBJKIND_CATEGORY) {
    if (withPrefix) out = LoadProductString(IDS_SYNCING_PREFIX);
    const auto found = names.find(objectId);
    out += found != names.end() ? found->second : LoadProductString(IDS_OBJ_NAME_UNKNOWN);
    return;
  }
  for (const KindName& entry : kKindNames) {
    if (entry.kind == kind) {
      out = LoadProductString(entry.stringId);
      return;
    }
  }
  out = LoadProductString(IDS_OBJ_NAME_UNKNOWN);
}
