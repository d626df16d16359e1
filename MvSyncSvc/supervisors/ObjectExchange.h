// The failures of one object's exchange that say nothing about the link to
// the server: a server that took the request and sent no answer in time,
// and an answer cut short. Either fails that object alone (as the HTTP
// status 408, Request Timeout, and as damaged content), so that a sync of
// everything goes on with the other objects.
#pragma once

#include "MvSyncSvc/http/CheckCancel.h"
#include "ce/types.h"

class HTTPRequest;
class HTTPResponse;
class HTTPTransaction;

constexpr LONG kStatusRequestTimeout = 408;

// Sends the request and reads the answer into response. An answer that
// does not come in time raises MVException 71 with 408; other failures pass.
void ExchangeForObject(HTTPTransaction& transaction, HTTPRequest& request, HTTPResponse& response,
                       const CancelFlag* cancel);

// MVException 75 (invalid data) when the answer announced a Content-Length
// that its body does not have.
void CheckBodyComplete(HTTPResponse& response);
