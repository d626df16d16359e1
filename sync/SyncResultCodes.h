// The results of the in-process content sync: every step of a widget's
// sync, the catalogue's downloads, the catalogue's list sync and the update
// worker report one of these instead of raising, and the progress
// interface's SyncComplete carries it. 0 is success.
#pragma once

#include "ce/types.h"

constexpr LONG SYNC_RC_OK = 0;
// A transport failure of a request, an exception while a request was made
// or escaping a step, or a failed account step.
constexpr LONG SYNC_RC_TRANSPORT_ERROR = 9989;
constexpr LONG SYNC_RC_UNZIP_FAILED = 9990;
// A folder beside the content folder could not be removed before a swap.
constexpr LONG SYNC_RC_DELETE_FAILED = 9991;
// The package swap failed once the old content had been moved aside.
constexpr LONG SYNC_RC_MOVE_FAILED = 9992;
// Produced by no step; the list sync counts it as success.
constexpr LONG SYNC_RC_IGNORED = 9993;
// The storage is not usable, or a file operation on a widget's folders failed.
constexpr LONG SYNC_RC_STORAGE_ERROR = 9994;
constexpr LONG SYNC_RC_CANCELED = 9995;
// The server refused the widget's content, or a manifest entry has no source.
constexpr LONG SYNC_RC_CONTENT_REFUSED = 9996;
// The server manifest or the catalogue file could not be fetched.
constexpr LONG SYNC_RC_MANIFEST_FAILED = 9997;
// Another sync holds the cross-process sync lock.
constexpr LONG SYNC_RC_SYNC_LOCKED = 9998;
// The widget is held by another sync (its source lock).
constexpr LONG SYNC_RC_IS_LOCKED = 9999;

// The program's string that explains a result to the user, 0 for results
// the screens show no message for.
constexpr UINT SyncResultMessageId(LONG result) {
  switch (result) {
    case SYNC_RC_UNZIP_FAILED:
      return 450;
    case SYNC_RC_DELETE_FAILED:
      return 449;
    case SYNC_RC_MOVE_FAILED:
      return 448;
    case SYNC_RC_STORAGE_ERROR:
      return 383;
    case SYNC_RC_SYNC_LOCKED:
      return 382;
    default:
      return 0;
  }
}
