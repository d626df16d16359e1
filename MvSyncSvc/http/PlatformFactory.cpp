/*
 * Builds the objects with their fixed settings, such as the registry root and the body's folder,
 * in one place. The methods keep no state, so each call gives a new object independent of the
 * earlier ones. They are virtual, so a derived factory can hand out other implementations.
 */
#include "MvSyncSvc/http/PlatformFactory.h"

#include <string>

#include "MvSyncSvc/http/ETagCache.h"
#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransactionWin.h"
#include "MvSyncSvc/http/TempFileBody.h"
#include "core/MVFileWin.h"
#include "core/RegistryKey.h"
#include "core/mvpath.h"
#include "server/CWininetProcessor.h"
#include "server/HTTPConnection.h"

std::unique_ptr<HTTPTransaction> PlatformFactory::CreateTransaction() {
  // The transaction puts the raw connection pointer into a unique_ptr, so nothing else may delete
  // it.
  return std::make_unique<HTTPTransactionWin>(
      new HTTPConnection(new CWininetProcessor(CWininetProcessor::kRequestAbandonCode)));
}

std::unique_ptr<HTTPRequest> PlatformFactory::CreateRequest() {
  return std::make_unique<HTTPRequest>();
}

std::unique_ptr<HTTPResponse> PlatformFactory::CreateResponse() {
  std::u16string folder;
  mvpath().GetDataDir(folder);
  // The temporary file is created here, not at the first write, and is deleted when the response
  // is destroyed.
  return std::make_unique<HTTPResponse>(std::make_unique<TempFileBody>(folder.c_str()));
}

std::unique_ptr<ETagCache> PlatformFactory::CreateETagCache(MVFileWin& file) {
  return std::make_unique<ETagCache>(file);
}

std::unique_ptr<ETagCache> PlatformFactory::CreateETagCache() {
  return std::make_unique<ETagCache>();
}

std::unique_ptr<RegistryKey> PlatformFactory::CreateRegistryKey(const WCHAR* path) {
  return std::make_unique<RegistryKey>(path, HKEY_CURRENT_USER);
}

std::unique_ptr<MVFileWin> PlatformFactory::CreateFile(const WCHAR* path) {
  return std::make_unique<MVFileWin>(path, true);
}
