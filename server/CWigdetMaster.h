// The widget catalogue file widgets.xml: fetching it from the server into a
// file the caller names, reading one widget's version from such a file, and
// putting a fetched copy in place of the data folder's catalogue.
#pragma once

#include "ce/types.h"
#include "core/CeString.h"

class CAppSettings;

class CWigdetMaster {
 public:
  static constexpr const WCHAR* kCatalogueFile = u"widgets.xml";

  explicit CWigdetMaster(CAppSettings* settings);

  // A result number of the request layer.
  int DownloadWidgetMasterFile(const CeString& localPath);
  // The version of the widget in the file; 0 when the file, the widget or
  // its version is missing.
  double GetWidgetVersion(const CeString& widgetId, const CeString& path);

  // Puts a downloaded catalogue in place of target when it parses and has
  // the root "subscriptions"; the old catalogue stays whole otherwise, and
  // also when the copy fails part way. True when it was replaced.
  static bool ReplaceCatalogue(const CeString& downloaded, const CeString& target);

 private:
  CAppSettings* m_settings;
};
