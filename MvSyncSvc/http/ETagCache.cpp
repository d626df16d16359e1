/*
 * Keeps the ETag of each address in a table that is read from a text file at construction and
 * written back by Save. Load and Save share one format: a line per entry, address and ETag with a
 * space between.
 */
#include "MvSyncSvc/http/ETagCache.h"

#include <vector>

#include "core/MVFileWin.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TextUtils.h"

ETagCache::ETagCache(MVFileWin& file) { Load(file); }

std::u16string ETagCache::Lookup(const std::u16string& address) { return m_entries[address]; }

void ETagCache::Store(const std::u16string& address, const std::u16string& etag) {
  m_entries[address] = etag;
}

void ETagCache::Load(MVFileWin& file) {
  Scoper scope("ETagCache::Load()");
  std::u16string text;
  NarrowToWide(text, file.ToString());
  std::vector<std::u16string> lines;
  if (!SplitString(text, u"\n", lines)) lines.push_back(text);
  for (const std::u16string& line : lines) {
    std::vector<std::u16string> parts;
    // A line that SplitString cannot part is skipped, so one bad line does not lose the rest.
    if (!SplitString(line, u" ", parts)) continue;
    Store(parts[0], parts[1]);
  }
}

void ETagCache::Save(MVFileWin& file) {
  Scoper scope("ETagCache::Save()");
  std::u16string text;
  for (const auto& [address, etag] : m_entries) {
    text += address + u" " + etag + u"\n";
  }
  std::string bytes;
  WideToNarrow(bytes, text.c_str());
  file.SetPointer(0, FILE_BEGIN);
  file.WriteString(bytes);
  // A shorter content than before must not leave the old tail behind.
  file.Truncate();
}
