// The storage guard: before touching the data folder, code asks whether the
// settings keep the data on the storage card and, when they do, whether the
// card can be used (CFileMgr::IsStorageAvailable).
//
// The settings own the first answer; they install it here when they load,
// so that the stores of the core library ask the same setting. Until then
// the data is taken as not depending on the card.
#pragma once

using StorageCardSetting = bool (*)();

void SetStorageCardSetting(StorageCardSetting setting);
bool UsesStorageCard();
// False when the data is kept on the card and the card is not available.
bool IsDataStorageUsable();
