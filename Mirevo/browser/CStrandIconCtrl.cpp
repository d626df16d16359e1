/*
 * Stores a pointer to the shared font cache at construction.
 */
#include "Mirevo/browser/CStrandIconCtrl.h"

#include "ui/CFontCache.h"

CStrandIconCtrl::CStrandIconCtrl() : m_fontCache(CFontCache::GetInstance()) {}
