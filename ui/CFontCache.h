// The one cache of the "Tahoma" fonts of the hand-painted screens, by point
// size and weight. The fonts belong to the cache: callers select them and
// never delete them.
#pragma once

#include "ce/windows.h"
#include "core/CeString.h"
#include "core/SimpleArray.h"

class CFontCache {
 public:
  static CFontCache* GetInstance();
  // Deletes every cached font, the entries and the cache (program exit).
  static void DestroyInstance();

  // The font of that size and weight, made on first use with the height
  // -(size x LOGPIXELSY / 72) of the context.
  HFONT GetFont(HDC hdc, SHORT pointSize, BOOL bold);

 private:
  struct Entry {
    SHORT pointSize;
    BOOL bold;
    HFONT font;
  };

  CFontCache();
  ~CFontCache();
  CFontCache(const CFontCache&) = delete;
  CFontCache& operator=(const CFontCache&) = delete;

  CeString m_face;
  SimpleArray<Entry*> m_entries;
};
