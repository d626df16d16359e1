// versions.xml, the release list the update check keeps in the program's
// update folder: root "mirevoversion", one "package" per component with the
// attributes url (the package's zip), name and version (what the installer
// records), and optionally sha256, the package's digest in hexadecimal,
// against which the download is checked before anything of it is staged.
#pragma once

#include <string>
#include <vector>

#include "ce/types.h"

struct ReleasePackage {
  std::string url;
  std::string sha256;  // lower-case hexadecimal; empty when the list gives none
};

// Appends every package whose url is present and not empty, in document
// order. MVException 57 when the text is not XML, 58 without the root.
void ParseReleaseList(const char* text, std::vector<ReleasePackage>& packages);
