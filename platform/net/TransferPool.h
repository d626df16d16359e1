// The process's idle libcurl transfers, each with the connections its multi
// handle keeps open, as the device's WinInet keeps connections alive after
// their request handles are closed: the next request to the same server
// goes out on a connection that is already there.
//
// A transfer belongs to one request at a time, so a connection is never
// used by two threads at once. A connection whose answer was not read to
// its end is closed by libcurl rather than kept. A forked child starts with
// an empty pool: the parent's connections are not its own.
#pragma once

#include <curl/curl.h>

#include <string>

namespace ce::net {

struct Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::string origin;  // "http://host:port" of the last request it made
};

// An idle transfer that last talked to `origin` if there is one, else any
// idle one, else a new one (whose handles may be null when libcurl fails).
Transfer TakeTransfer(const std::string& origin);
// Gives a transfer back once its easy handle is off its multi handle.
void ReturnTransfer(Transfer transfer);

}  // namespace ce::net
