// The ETags of one content widget's files, by full address, kept in the
// widget folder's "cache_db": one line per address, "<address> <etag>\n".
#pragma once

#include <map>
#include <string>

#include "ce/types.h"

class MVFileWin;

class ETagCache {
 public:
  static constexpr const WCHAR* kFileName = u"cache_db";

  ETagCache() = default;
  // Loads the entries of file.
  explicit ETagCache(MVFileWin& file);
  virtual ~ETagCache() = default;

  // The ETag stored for the address, or an empty text; an address not seen
  // before gets an entry with an empty ETag.
  std::u16string Lookup(const std::u16string& address);
  void Store(const std::u16string& address, const std::u16string& etag);
  // Every line with a blank gives an entry (a later line for the same
  // address wins); carriage returns stay part of the text.
  void Load(MVFileWin& file);
  // Replaces the file's whole content with the entries in address order.
  void Save(MVFileWin& file);

  size_t GetCount() const { return m_entries.size(); }

 private:
  std::map<std::u16string, std::u16string> m_entries;
};
