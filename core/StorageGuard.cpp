/*
 * Keeps the installed callback in an atomic pointer and asks about the card only when it answers
 * true.
 */
#include "core/StorageGuard.h"

#include <atomic>

#include "core/CFileMgr.h"

namespace {
std::atomic<StorageCardSetting> g_setting{nullptr};
}

void SetStorageCardSetting(StorageCardSetting setting) { g_setting = setting; }

bool UsesStorageCard() {
  // Loaded once, so the pointer tested is the one called.
  StorageCardSetting setting = g_setting.load();
  return setting != nullptr && setting();
}

bool IsDataStorageUsable() { return !UsesStorageCard() || CFileMgr::IsStorageAvailable(); }
