/*
 * Compares file entries: first and third texts must be identical, while paths may differ in slash
 * direction, so a/b matches a\b but not A/b.
 */
#include "model/FileEntry.h"

bool FileEntry::Matches(const FileEntry& other) const {
  return m_first == other.m_first && PathsEqual(m_path, other.m_path) && m_third == other.m_third;
}

bool FileEntry::PathsEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!(IsSeparator(a[i]) && IsSeparator(b[i]))) return false;
  }
  return true;
}
