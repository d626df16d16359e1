/*
 * Answers where the data folder is through a swappable function pointer, and reads the registry
 * itself while that pointer is null.
 */
#include "core/LogFolder.h"

#include <atomic>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/RegistryKey.h"
#include "core/TextHelpers.h"

namespace {

bool DataPathFolder(std::u16string& dataFolder) {
  std::u16string root;
  try {
    RegistryKey key(kProductKeyPath, HKEY_CURRENT_USER);
    if (!key.GetString(u"DATAPATH", root) || root.empty()) return false;
  } catch (const MVException&) {
    return false;
  }
  dataFolder = root;
  JoinPath(dataFolder, u"data");
  return true;
}

std::atomic<DataFolderLookup> g_lookup{nullptr};

}  // namespace

void SetDataFolderLookup(DataFolderLookup lookup) { g_lookup = lookup; }

bool LookupDataFolder(std::u16string& dataFolder) {
  // A single load keeps the null test and the call on the same pointer, even if another thread
  // installs a lookup in between.
  DataFolderLookup lookup = g_lookup.load();
  return lookup != nullptr ? lookup(dataFolder) : DataPathFolder(dataFolder);
}
