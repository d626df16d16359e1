// Where the logs live: the data folder, whose subfolder logs holds the trace
// and usage logs.
//
// The folder locator owns the data folder's rules (registry value DATAPATH,
// validated, or a storage card). It installs its lookup here when it is built
// into the library; until then the logging client takes DATAPATH's folder
// "data" as it stands. A lookup answers false when no data folder can be
// found; the logs then fall back to their bare file names.
#pragma once

#include <string>

using DataFolderLookup = bool (*)(std::u16string& dataFolder);

// Installs the lookup the logging client asks; null restores the default.
void SetDataFolderLookup(DataFolderLookup lookup);
// Asks the installed lookup (or the default) for the data folder.
bool LookupDataFolder(std::u16string& dataFolder);
