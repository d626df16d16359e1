// The release the user turned down when it was offered. The main windows
// offer an update on their own at the end of a sync session; an offer the
// user declined is not made again on its own for the same release, however
// many sessions end, until a check brings a different release list. Only
// this run of the program remembers it: the update stays flagged for the
// service and the installer, Check for Updates still offers it, and the
// next start offers it again.
#pragma once

namespace declined_update {

// The user declined the offer of the release the update folder's list
// names now.
void Remember();
// The user took the offer: later offers are made again.
void Forget();
// Whether the update folder's list is the one of the declined offer.
bool IsDeclined();

}  // namespace declined_update
