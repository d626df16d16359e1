// WinInet error codes for what the transfer library reports.
#pragma once

#include <curl/curl.h>

#include "ce/types.h"

namespace ce::net {

// `easy` and the transfer's error text (either may be null) tell
// certificate failures apart.
DWORD ErrorFromCurl(CURLcode code, CURL* easy, const char* errorText);

}  // namespace ce::net
