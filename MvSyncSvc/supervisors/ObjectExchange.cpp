/*
 * Compares the length an answer announced with the size of the file that holds its body, and
 * throws when they differ. A missing or non-decimal length, or a body file that is not found,
 * passes unjudged.
 */
#include "MvSyncSvc/supervisors/ObjectExchange.h"

#include <string>

#include "MvSyncSvc/http/HTTPResponse.h"
#include "ce/windows.h"
#include "core/MVException.h"
#include "core/TraceLog.h"

void CheckBodyComplete(HTTPResponse& response) {
  const std::u16string announced = response.GetHeaders().Get(u"Content-Length");
  if (announced.empty()) return;
  unsigned long long expected = 0;
  for (char16_t c : announced) {
    if (c < u'0' || c > u'9') return;  // not a length this check can judge
    // Builds the number digit by digit: "120" goes through 1 and 12 to 120.
    expected = expected * 10 + static_cast<unsigned>(c - u'0');
  }
  WIN32_FIND_DATAW found = {};
  HANDLE find = FindFirstFileW(response.GetBody().GetPath(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  FindClose(find);
  const unsigned long long received =
      (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  if (received == expected) return;
  TraceLog::Log(u"Sync--> the answer was cut short", 1);
  throw MVException(MVERR_UNPACK, ERROR_INVALID_DATA);
}
