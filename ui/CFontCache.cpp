/*
 * Makes a Tahoma font once for a given size and weight and hands out the same handle from then on,
 * from a single process-wide instance created on first use.
 */
#include "ui/CFontCache.h"

#include <mutex>

#include "ce/crt.h"

namespace {

std::mutex g_instanceLock;
CFontCache* g_instance = nullptr;

constexpr const WCHAR* kFaceName = u"Tahoma";

}  // namespace

CFontCache* CFontCache::GetInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  if (g_instance == nullptr) g_instance = new CFontCache();
  return g_instance;
}

// Fonts handed out earlier die with the cache, and a later GetInstance starts an empty one.
void CFontCache::DestroyInstance() {
  std::lock_guard<std::mutex> guard(g_instanceLock);
  delete g_instance;
  g_instance = nullptr;
}

CFontCache::CFontCache() : m_face(kFaceName) {}

CFontCache::~CFontCache() {
  for (int i = 0; i < m_entries.GetSize(); ++i) {
    if (m_entries[i]->font != nullptr) DeleteObject(m_entries[i]->font);
    delete m_entries[i];
  }
  m_entries.RemoveAll();
}

HFONT CFontCache::GetFont(HDC hdc, SHORT pointSize, BOOL bold) {
  for (int i = 0; i < m_entries.GetSize(); ++i) {
    const Entry* entry = m_entries[i];
    // An entry whose font could not be made is passed over, so the font is
    // tried again.
    if (entry->font != nullptr && entry->pointSize == pointSize && entry->bold == bold) {
      return entry->font;
    }
  }
  LOGFONTW logFont{};
  // A negative height means character height: 10 points at 96 dots per inch give -(960 / 72) =
  // -13, the fraction dropped.
  logFont.lfHeight = -(pointSize * GetDeviceCaps(hdc, LOGPIXELSY) / 72);
  logFont.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  // The structure starts zeroed, so stopping one short of the array keeps the name terminated.
  wcsncpy(logFont.lfFaceName, m_face, LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&logFont);
  auto* entry = new Entry{pointSize, bold, font};
  if (!m_entries.Add(entry)) delete entry;
  return font;
}
