// One entry of a widget's file list: where a file comes from and where it
// goes, as 8-bit texts.
#pragma once

#include <string>

class FileEntry {
 public:
  FileEntry() = default;
  FileEntry(const std::string& first, const std::string& path, const std::string& third)
      : m_first(first), m_path(path), m_third(third) {}

  const std::string& GetFirst() const { return m_first; }
  const std::string& GetPath() const { return m_path; }
  const std::string& GetThird() const { return m_third; }

  // Equal sources, paths equal as PathsEqual says, equal third texts.
  bool Matches(const FileEntry& other) const;
  // Same length, and position by position the same character or two
  // separators of either kind.
  static bool PathsEqual(const std::string& a, const std::string& b);
  static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

 private:
  std::string m_first;
  std::string m_path;
  std::string m_third;
};
