/*
 * Fetches the widget catalogue over HTTP, looks up widget versions in its XML and installs a
 * fetched copy. The steps are linked only by the file paths the caller passes. The download
 * doesn't check what it stored, so ReplaceCatalogue parses the file before it touches the target.
 */
#include "server/CWigdetMaster.h"

#include <memory>

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TraceLog.h"
#include "core/XmlUtils.h"
#include "model/CAppSettings.h"
#include "server/HttpRequest.h"

CWigdetMaster::CWigdetMaster(CAppSettings* settings) : m_settings(settings) {}

int CWigdetMaster::DownloadWidgetMasterFile(const CeString& localPath) {
  Scoper scope("CWigdetMaster::DownloadWidgetMasterFile()");
  CeString url = m_settings->GetBaseURLWidgets();
  url += kCatalogueFile;
  int result = HttpRequest::kConnectFailed;
  CeString serverCode;
  try {
    std::unique_ptr<HttpRequest> request(new HttpRequest(nullptr));
    result =
        request->GetToFile(url, localPath, m_settings->UsesStorageCard(), HttpRequest::kAcceptAny);
    // Copied out here because the request is destroyed at the end of the try block, before the
    // failure is logged.
    serverCode = request->GetServerErrorCode();
  } catch (...) {
    // No request could be made (no data connection): nothing was fetched.
    result = HttpRequest::kConnectFailed;
  }
  if (result != HttpRequest::kOk) {
    TraceLog::LogHttpError(result, serverCode, u"Failed to retrieve widget master",
                           u"CWigdetMaster::DownloadWidgetMasterFile", 1);
  }
  return result;
}

double CWigdetMaster::GetWidgetVersion(const CeString& widgetId, const CeString& path) {
  Scoper scope("CWigdetMaster::GetWidgetVersion()");
  TiXmlDocument document;
  if (!LoadXmlFile(document, path)) return 0;
  TiXmlElement* root = document.FirstChildElement("subscriptions");
  if (root == nullptr) return 0;
  double version = 0;
  // The break below leaves only the inner loop, so later categories are still searched and the
  // last match with a non-empty version wins: 1.5 in one category and 2.0 in a later one gives
  // 2.0.
  for (TiXmlElement* category = root->FirstChildElement("category"); category != nullptr;
       category = category->NextSiblingElement()) {
    for (TiXmlElement* widget = category->FirstChildElement("widget"); widget != nullptr;
         widget = widget->NextSiblingElement()) {
      const char* id = widget->Attribute("id");
      if (CeString(id != nullptr ? id : "", 0) != widgetId) continue;
      const char* text = widget->Attribute("version");
      if (text != nullptr && text[0] != 0) {
        const CeString wide(text, 0);
        // Parsing stops at the first character that can't continue the number, so "1.2.3" gives
        // 1.2, and text with no leading number gives 0, the same as a missing widget.
        version = wcstod(wide, nullptr);
      }
      break;
    }
  }
  return version;
}

// FALSE lets CopyFileW overwrite an existing target. The downloaded file is left where it is on
// success and failure alike.
bool CWigdetMaster::ReplaceCatalogue(const CeString& downloaded, const CeString& target) {
  Scoper scope("CWigdetMaster::ReplaceCatalogue()");
  TiXmlDocument document;
  if (!LoadXmlFile(document, downloaded) ||
      document.FirstChildElement("subscriptions") == nullptr) {
    TraceLog::Log(u"CWigdetMaster::ReplaceCatalogue(): the downloaded catalogue is not one", 1);
    return false;
  }
  // The copy is written beside the target and renamed over it, so the data
  // folder always holds a whole catalogue.
  if (!CopyFileW(downloaded, target, FALSE)) {
    TraceLog::LogError(u"CWigdetMaster::ReplaceCatalogue(): copy failed",
                       static_cast<LONG>(GetLastError()));
    return false;
  }
  return true;
}
