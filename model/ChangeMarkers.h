// The change markers of the data folder, by which the main program and the
// sync service know that local changes wait for the server:
// Mirevo_SubTransDate holds the UTC time of the last local change (eight
// quoted SYSTEMTIME numbers, UTF-16 without byte-order mark or line end);
// Subs_Changed and Mashup_Changed hold the single byte "1" when
// subscriptions or the category order changed.
//
// Every operation applies the storage guard: with the data on a storage card
// that is not available, nothing is written or deleted (or read). Writing and
// deleting take the change lock (model/SubChanges.h); MVException 0xFFFFFFFF
// when it is not obtained in time.
#pragma once

#include "core/CDateTime.h"

namespace changemarkers {

// Stamps Mirevo_SubTransDate with the current UTC time (returned in date
// when given) and writes Subs_Changed.
void MarkSubscriptionsChanged(CDateTime* date);
// The same with Mashup_Changed.
void MarkOrderChanged(CDateTime* date);
// Deletes Mirevo_SubTransDate and Subs_Changed whatever they hold; after an
// upload, PendingChangesSnapshot::DeleteIfUnchanged is the safe form.
void ClearSubscriptionMarkers();
// Deletes Mirevo_SubTransDate and Mashup_Changed.
void ClearOrderMarkers();
// Reads Mirevo_SubTransDate; false when it cannot be read.
bool LoadTransDate(CDateTime& date);

}  // namespace changemarkers
