// Where the sync service's platform-bound objects come from: HTTP
// transactions, requests and responses, ETag caches, registry keys and
// files. The engine holds one and hands it to every supervisor; the caller
// owns what it returns.
#pragma once

#include <memory>

#include "ce/types.h"

class ETagCache;
class HTTPRequest;
class HTTPResponse;
class HTTPTransaction;
class MVFileWin;
class RegistryKey;

class PlatformFactory {
 public:
  PlatformFactory() = default;
  virtual ~PlatformFactory() = default;
  PlatformFactory(const PlatformFactory&) = delete;
  PlatformFactory& operator=(const PlatformFactory&) = delete;

  // Over a new connection whose abandoned calls report 12030; MVException
  // 49 when the data connection does not come up.
  virtual std::unique_ptr<HTTPTransaction> CreateTransaction();
  virtual std::unique_ptr<HTTPRequest> CreateRequest();
  // Its body a new temporary file in the data folder; the folder locator's
  // MVException 93 when there is none.
  virtual std::unique_ptr<HTTPResponse> CreateResponse();
  virtual std::unique_ptr<ETagCache> CreateETagCache(MVFileWin& file);
  // An empty cache, for a folder that has none yet.
  virtual std::unique_ptr<ETagCache> CreateETagCache();
  // Under HKEY_CURRENT_USER.
  virtual std::unique_ptr<RegistryKey> CreateRegistryKey(const WCHAR* path);
  // Opened, or created when missing, with logging on.
  virtual std::unique_ptr<MVFileWin> CreateFile(const WCHAR* path);
};
