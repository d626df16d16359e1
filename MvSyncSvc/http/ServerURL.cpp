/*
 * Asks the settings and parses anew at each call, so callers get a URL of their own to change.
 */
#include "MvSyncSvc/http/ServerURL.h"

#include "core/CeString.h"
#include "model/CAppSettings.h"

URL MakeServerURL() {
  URL url;
  const CeString base = CAppSettings::Instance()->GetBaseURLWidgets();
  url.Parse(static_cast<const WCHAR*>(base));
  return url;
}
