/*
 * Writes, deletes and reads the small files that record waiting local changes. Mark and Clear
 * check the storage first, then hold the change lock across both of their files, so that others
 * taking the lock do not meet a half-done pair. Subscription and order changes share one date
 * file, so the latest mark sets the date for both.
 */
#include "model/ChangeMarkers.h"

#include <string>

#include "core/CCsvObj.h"
#include "core/StorageGuard.h"
#include "model/StateFile.h"
#include "model/SubChanges.h"

namespace changemarkers {

namespace {

void Mark(const WCHAR* marker, CDateTime* date) {
  // Returns before date is set, so the caller's value stays as it was.
  if (!IsDataStorageUsable()) return;
  SubChangesLock lock;
  CDateTime now;
  now.SetToSystemTime();
  SYSTEMTIME time;
  now.CopyTo(&time);
  const CeString text = CCsvObj::SystemTimeToCsv(time);
  statefile::Replace(subchanges::DataFilePath(subchanges::kTransDateFile).c_str(),
                     statefile::ToUtf16Bytes(text));
  // A plain 8-bit byte, unlike the UTF-16 date.
  statefile::Replace(subchanges::DataFilePath(marker).c_str(), std::string("1"));
  if (date != nullptr) *date = now;
}

void Clear(const WCHAR* marker) {
  if (!IsDataStorageUsable()) return;
  SubChangesLock lock;
  statefile::Remove(subchanges::DataFilePath(subchanges::kTransDateFile).c_str());
  statefile::Remove(subchanges::DataFilePath(marker).c_str());
}

}  // namespace

void MarkSubscriptionsChanged(CDateTime* date) { Mark(subchanges::kSubsChangedFile, date); }
void MarkOrderChanged(CDateTime* date) { Mark(subchanges::kOrderChangedFile, date); }
void ClearSubscriptionMarkers() { Clear(subchanges::kSubsChangedFile); }
void ClearOrderMarkers() { Clear(subchanges::kOrderChangedFile); }

// Reads without taking the change lock, unlike Mark and Clear.
bool LoadTransDate(CDateTime& date) {
  if (!IsDataStorageUsable()) return false;
  std::string bytes;
  if (!statefile::ReadAll(subchanges::DataFilePath(subchanges::kTransDateFile).c_str(), bytes)) {
    return false;
  }
  CeString text = statefile::Utf16Text(bytes);
  SYSTEMTIME time = {};
  CCsvObj::CsvToSystemTime(text, &time);
  date.CopyFrom(time);
  return true;
}

}  // namespace changemarkers
