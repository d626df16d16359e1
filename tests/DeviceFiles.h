// Host-side access to a test device's files, shared by the product's test
// programs: a device path laid out under the device's fs folder as written
// (folders need not exist yet), whole-file reads and writes, and listings.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "crt/Utf16.h"
#include "device/DeviceRoot.h"

namespace mvtest {

inline std::filesystem::path HostPath(const std::u16string& devicePath) {
  std::filesystem::path path = ce::device::FileSystemRoot();
  std::string part;
  for (char16_t c : devicePath) {
    if (c == u'\\' || c == u'/') {
      if (!part.empty()) path /= part;
      part.clear();
    } else {
      part += ce::crt::ToUtf8(std::u16string(1, c));
    }
  }
  if (!part.empty()) path /= part;
  return path;
}

inline std::string ReadHostFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Makes the folders on the way.
inline void WriteHostFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

// The entries of a host folder tree, relative and with "/" separators,
// folders ending with "/", sorted; none when the folder is missing.
inline std::vector<std::string> HostTree(const std::filesystem::path& folder) {
  std::vector<std::string> entries;
  if (!std::filesystem::exists(folder)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    std::string relative = std::filesystem::relative(entry.path(), folder).generic_string();
    if (entry.is_directory()) relative += "/";
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace mvtest
