/*
 * Replaces the device's widget catalogue with the server's and then fills in missing category
 * icons. PerformNextPhase runs one step per call, and m_step also selects the phase and the
 * timeout. The download leaves its answer in m_response, which the copy step checks and stores, so
 * the two must run in that order. The icon step comes last because it takes its categories from
 * the data model after the new catalogue is in place. A failure in the first two steps is thrown
 * to the caller, while the icon step gives up quietly unless it was cancelled.
 */
#include "MvSyncSvc/supervisors/WidgetCategorySyncSupervisor.h"

#include <tinyxml.h>

#include <string>
#include <vector>

#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "core/mvpath.h"
#include "model/MirevoData.h"

WidgetCategorySyncSupervisor::WidgetCategorySyncSupervisor(MirevoData& data,
                                                           PlatformFactory& factory)
    : m_response(factory.CreateResponse()),
      m_transaction(factory.CreateTransaction()),
      m_factory(factory),
      m_data(data) {}

WidgetCategorySyncSupervisor::~WidgetCategorySyncSupervisor() = default;

int WidgetCategorySyncSupervisor::GetPhase() {
  switch (m_step) {
    case 0:
      return kPhaseNetwork;
    case 1:
      return kPhasePlace;
    case 2:
      return kPhaseNetwork;
    case 3:
      return kPhaseFinished;
    default:
      return kPhaseNone;
  }
}

DWORD WidgetCategorySyncSupervisor::GetPhaseTimeout() {
  switch (m_step) {
    case 0:
      return kDownloadTimeoutMs;
    case 1:
      return kCopyTimeoutMs;
    case 2:
      return kDownloadTimeoutMs;
    default:
      return 0;
  }
}

void WidgetCategorySyncSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                                    const CancelFlag* cancel) {
  // Each branch advances m_step after its work returns, so a step that throws is still the current
  // one. Once m_step is 3, a further call does nothing.
  if (m_step == 0) {
    DownloadWidgetsXML(engine, objectId, cancel);
    m_step = 1;
  } else if (m_step == 1) {
    CopyWidgetsXML(engine, objectId);
    m_step = 2;
  } else if (m_step == 2) {
    DownloadCategoryIcons(cancel);
    m_step = 3;
  }
}

void WidgetCategorySyncSupervisor::DownloadWidgetsXML(SyncStates* engine, DWORD objectId,
                                                      const CancelFlag* cancel) {
  Scoper scope("WidgetCategorySyncSupervisor::DownloadWidgetsXML()");
  Report(engine, 10, objectId);
  std::unique_ptr<HTTPRequest> request = m_factory.CreateRequest();
  request->SetURL(MakeServerURL());
  // The file name is joined to the server path without a separator, so that path has to end in
  // one: "/m/" gives "/m/widgets.xml".
  const std::u16string path = request->GetURL().GetPath() + kCatalogueFile;
  request->SetPath(path.c_str());
  m_transaction->Start(*request, cancel);
  m_transaction->FillResponse(*m_response, cancel);
  CheckForErrors(*m_response);
  Report(engine, 45, objectId);
}

void WidgetCategorySyncSupervisor::CopyWidgetsXML(SyncStates* engine, DWORD objectId) {
  Scoper scope("WidgetCategorySyncSupervisor::CopyWidgetsXML()");
  Report(engine, 55, objectId);
  // Only a whole catalogue replaces the one in place: an answer cut short,
  // an error page or anything else is kept out, and the request fails.
  TiXmlDocument document;
  document.Parse(m_response->GetBodyText());
  if (document.Error() || document.FirstChildElement(kCatalogueRoot) == nullptr) {
    TraceLog::Log(
        u"Sync--> WidgetCategorySyncSupervisor::CopyWidgetsXML() the answer is no catalogue", 1);
    // Text that does not parse, an empty body included, gives MVERR_XML_PARSE. Well-formed XML
    // with another root, such as an "html" page, gives MVERR_XML_MISSING_ELEMENT.
    throw MVException(document.Error() ? MVERR_XML_PARSE : MVERR_XML_MISSING_ELEMENT, 0);
  }
  std::u16string target;
  mvpath().GetDataDir(target);
  MVFileWin::AppendToPath(target, kCatalogueFile);
  // The copy is written beside the catalogue and renamed over it.
  m_response->CopyBody(target.c_str());
  // Follows the copy, so that the data model's next read finds the new file and not the old one.
  m_data.ClearWidgetXML();
  Report(engine, 90, objectId);
}

// Stops at the first category whose main.png is absent; other files in its folder are not looked
// at. The folder is named after the index part of the category id, so index 7 is looked up as
// "7\main.png" under the icons folder. With no categories the answer is false and nothing is
// downloaded.
bool WidgetCategorySyncSupervisor::IconsMissing(const std::u16string& iconsFolder) {
  std::vector<Category> categories;
  m_data.GetCategories(categories);
  for (const Category& category : categories) {
    std::u16string icon;
    FormatString(icon, u"%s\\%lu\\%s", iconsFolder.c_str(),
                 static_cast<unsigned long>(GetObjIDIndex(category.GetId())), kCategoryIcon);
    if (GetFileAttributesW(icon.c_str()) == INVALID_FILE_ATTRIBUTES) return true;
  }
  return false;
}

void WidgetCategorySyncSupervisor::DownloadCategoryIcons(const CancelFlag* cancel) {
  Scoper scope("WidgetCategorySyncSupervisor::DownloadCategoryIcons()");
  std::u16string icons;
  mvpath().GetSupportDir(icons);
  MVFileWin::AppendToPath(icons, kIconsFolder);
  if (!IconsMissing(icons)) return;
  const std::u16string unpacked = icons + u"_temp";
  try {
    std::unique_ptr<HTTPRequest> request = m_factory.CreateRequest();
    request->SetURL(MakeServerURL());
    const std::u16string path = request->GetURL().GetPath() + kIconsFile;
    request->SetPath(path.c_str());
    // The archive gets a response object of its own, while the transaction is the one that fetched
    // the catalogue.
    std::unique_ptr<HTTPResponse> response(m_factory.CreateResponse());
    m_transaction->Start(*request, cancel);
    m_transaction->FillResponse(*response, cancel);
    CheckForErrors(*response);
    // Unpacked whole beside the icons first: a cut-off archive leaves the
    // icons as they were.
    if (MVFileWin::IsDirectory(unpacked.c_str())) {
      // Removes what an interrupted run may have left, which would otherwise be copied in among
      // the new icons.
      MVFileWin::DeleteDirectoryAndContents(unpacked.c_str());
    }
    CFileMgr::CreateFolderPath(CeString(unpacked.c_str()));
    response->GetBody().Unpackage(unpacked.c_str());
    CFileMgr::CreateFolderPath(CeString(icons.c_str()));
    MVFileWin::CopyDirectory((unpacked + u"\\").c_str(), icons.c_str());
    MVFileWin::DeleteDirectoryAndContents(unpacked.c_str());
  } catch (const MVException& e) {
    // The cancel of the session ends the request as any step's would.
    if (e.GetCode() == MVERR_STOP_REQUESTED) throw;
    // The exception ends here, so PerformNextPhase still moves on to the finished step.
    // IconsMissing looks again when a later sync gets this far.
    TraceLog::LogException(
        u"Sync--> WidgetCategorySyncSupervisor::DownloadCategoryIcons() the icons stay as they are",
        static_cast<LONG>(e.GetCode()), e.GetSysError());
    // The cleanup has its own handler because an exception leaving this block would fail a request
    // whose catalogue is already stored.
    try {
      if (MVFileWin::IsDirectory(unpacked.c_str())) {
        MVFileWin::DeleteDirectoryAndContents(unpacked.c_str());
      }
    } catch (const MVException&) {
      // Cleared again before the next download.
    }
  }
}
