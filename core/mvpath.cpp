/*
 * Locates the install folder and the data root. Each is taken from the registry if its marker
 * exists there, and otherwise searched for on the storage cards; WriteBack then stores what the
 * search found. The constructor and Locate run the same steps, but the constructor throws where
 * Locate returns false, and neither writes unless both folders were found. The getters join folder
 * names to the results.
 */
#include "core/mvpath.h"

#include "ce/windows.h"
#include "core/LogFolder.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"

namespace {

bool HasAttributes(const std::u16string& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Each sets stored when the registry's value was the one found, so that it
// need not be written back.
bool FindInstallDir(std::u16string& out, bool& stored) {
  stored = mvpath::CheckRegistryPath(mvpath::kInstallValue, nullptr, mvpath::kInstallMarker, out);
  if (stored) return true;
  return mvpath::FindOnStorageCard(mvpath::kCardProductFolder, mvpath::kInstallMarker, out);
}

// The search looks for the marker inside the data folder, yet out receives the product folder
// above it, because GetDataDir and LogDataFolder append kDataFolder themselves.
bool FindDataRoot(std::u16string& out, bool& stored) {
  stored =
      mvpath::CheckRegistryPath(mvpath::kDataValue, mvpath::kDataFolder, mvpath::kDataMarker, out);
  if (stored) return true;
  std::u16string relative;
  mvpath::Join(mvpath::kCardProductFolder, mvpath::kDataFolder, relative);
  return mvpath::FindOnStorageCard(relative.c_str(), mvpath::kDataMarker, out);
}

// Writes the values that differ from what the registry holds: the usual
// construction, with both values valid as stored, writes nothing.
void WriteBack(const std::u16string& installDir, bool installStored, const std::u16string& dataRoot,
               bool dataStored) {
  if (installStored && dataStored) return;
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  if (!installStored) key.SetString(mvpath::kInstallValue, installDir.c_str());
  if (!dataStored) key.SetString(mvpath::kDataValue, dataRoot.c_str());
}

// A global whose constructor registers LogDataFolder during static initialisation, so no explicit
// call has to set up the lookup.
struct LocatorInstall {
  LocatorInstall() { SetDataFolderLookup(&mvpath::LogDataFolder); }
} g_locatorInstall;

}  // namespace

// Turns an MVException into false for the code that asks for the folder; dataFolder changes only
// on success.
bool mvpath::LogDataFolder(std::u16string& dataFolder) {
  std::u16string installDir;
  std::u16string dataRoot;
  try {
    if (!Locate(installDir, dataRoot)) return false;
  } catch (const MVException&) {
    return false;
  }
  Join(dataRoot.c_str(), kDataFolder, dataFolder);
  return true;
}

mvpath::mvpath() {
  Scoper scope("mvpath::mvpath()");
  bool installStored = false;
  bool dataStored = false;
  if (!FindInstallDir(m_installDir, installStored)) throw MVException(MVERR_FOLDERS_NOT_FOUND, 0);
  if (!FindDataRoot(m_dataRoot, dataStored)) throw MVException(MVERR_FOLDERS_NOT_FOUND, 0);
  Scoper save("mvpath::SaveToRegistry()");
  WriteBack(m_installDir, installStored, m_dataRoot, dataStored);
}

mvpath::~mvpath() = default;

// On false, installDir may already be filled, since it is looked up first.
bool mvpath::Locate(std::u16string& installDir, std::u16string& dataRoot) {
  bool installStored = false;
  bool dataStored = false;
  if (!FindInstallDir(installDir, installStored) || !FindDataRoot(dataRoot, dataStored)) {
    return false;
  }
  WriteBack(installDir, installStored, dataRoot, dataStored);
  return true;
}

const WCHAR* mvpath::GetInstallDir(std::u16string& out) const {
  return Join(m_installDir.c_str(), nullptr, out);
}

const WCHAR* mvpath::GetConfigDir(std::u16string& out) const {
  return Join(m_installDir.c_str(), u"config", out);
}

const WCHAR* mvpath::GetSupportDir(std::u16string& out) const {
  return Join(m_installDir.c_str(), u"support", out);
}

const WCHAR* mvpath::GetUpdateDir(std::u16string& out) const {
  return Join(m_installDir.c_str(), u"update", out);
}

const WCHAR* mvpath::GetDataDir(std::u16string& out) const {
  return Join(m_dataRoot.c_str(), kDataFolder, out);
}

const WCHAR* mvpath::GetWidgetsDir(std::u16string& out) const {
  return Join(m_dataRoot.c_str(), u"data\\widgets", out);
}

bool mvpath::CheckRegistryPath(const WCHAR* valueName, const WCHAR* subfolder, const WCHAR* marker,
                               std::u16string& out) {
  Scoper scope("mvpath::CheckRegistryPath()");
  out.clear();
  RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
  if (!key.GetString(valueName, out) || out.empty()) {
    out.clear();
    return false;
  }
  // A copy is extended, so out keeps the stored value: for "\Card\App" and subfolder "data" the
  // marker is looked up in "\Card\App\data". When it is missing, out still holds the rejected
  // path, so use it only on true.
  std::u16string test = out;
  if (subfolder != nullptr) JoinPath(test, subfolder);
  JoinPath(test, marker);
  return HasAttributes(test);
}

bool mvpath::FindOnStorageCard(const WCHAR* relative, const WCHAR* marker, std::u16string& out) {
  Scoper scope("mvpath::FindOnStorageCard()");
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW(u"\\*.*", &entry);
  if (find == INVALID_HANDLE_VALUE) return false;
  // Windows CE shows a mounted storage card as a root folder that also has the temporary
  // attribute, so both bits are required.
  constexpr DWORD kCardAttributes = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY;
  bool found = false;
  do {
    if ((entry.dwFileAttributes & kCardAttributes) != kCardAttributes) continue;
    std::u16string test = u"\\";
    test += entry.cFileName;
    JoinPath(test, relative);
    JoinPath(test, marker);
    if (HasAttributes(test)) {
      // relative serves just the test; the result is the card's product folder whichever marker
      // was asked for. The first match ends the search.
      out = u"\\";
      out += entry.cFileName;
      JoinPath(out, kCardProductFolder);
      found = true;
      break;
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return found;
}

void mvpath::SaveToRegistry() const {
  Scoper scope("mvpath::SaveToRegistry()");
  // False for both skips the early return and writes both values, even unchanged ones.
  WriteBack(m_installDir, false, m_dataRoot, false);
}

const WCHAR* mvpath::Join(const WCHAR* base, const WCHAR* part, std::u16string& out) {
  // A null base means the root, so null and "x" give "\x"; a null part leaves base as it is.
  out = base == nullptr ? u"\\" : base;
  if (part != nullptr) JoinPath(out, part);
  return out.c_str();
}
