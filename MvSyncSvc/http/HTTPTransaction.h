// One HTTP exchange at a time: sends a request and fills a response.
#pragma once

#include "MvSyncSvc/http/CheckCancel.h"
#include "ce/types.h"

class HTTPRequest;
class HTTPResponse;

class HTTPTransaction {
 public:
  virtual ~HTTPTransaction() = default;
  virtual void Start(HTTPRequest& request, const CancelFlag* cancel) = 0;
  virtual void FillResponse(HTTPResponse& response, const CancelFlag* cancel) = 0;
  virtual LONG GetStatus() const = 0;
};
