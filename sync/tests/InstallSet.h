// The product files of the install test, shared by the test and its second
// program: a version k of each holds "v<k> <its path>".
#pragma once

#include <string>
#include <vector>

namespace installset {

// Paths below the program folder, with backslashes.
inline std::vector<std::string> Files() {
  std::vector<std::string> files = {"Mirevo.exe", "MvLogger.exe", "MvSyncSvc.exe",
                                    "config\\MVSettings.xml", "data\\widgets.xml"};
  // Enough entries that an end often falls among the moves.
  for (int i = 0; i < 30; ++i) {
    files.push_back("support\\icon" + std::to_string(i) + ".png");
    files.push_back("data\\widgets\\" + std::to_string(i) + "\\index.html");
  }
  return files;
}

inline std::string Content(int version, const std::string& name) {
  return "v" + std::to_string(version) + " " + name;
}

// The packages of version k: one for each first-level entry and the installer.
inline std::string VersionsXml(int version) {
  std::string xml = "<mirevoversion>";
  for (const char* name : {"Mirevo.exe", "MvLogger.exe", "MvSyncSvc.exe", "MvInstall.exe", "config",
                           "data", "support"}) {
    xml +=
        std::string("<package name=\"") + name + "\" version=\"" + std::to_string(version) + "\"/>";
  }
  return xml + "</mirevoversion>";
}

inline std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace installset
