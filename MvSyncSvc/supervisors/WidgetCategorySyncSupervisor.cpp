#include "MvSyncSvc/supervisors/WidgetCategorySyncSupervisor.h"

#include <tinyxml.h>

#include <string>

#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "MvSyncSvc/http/HTTPTransaction.h"
#include "MvSyncSvc/http/PlatformFactory.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "core/MVException.h"
#include "core/MVFileWin.h"
#include "core/Scoper.h"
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
    default:
      return 0;
  }
}

void WidgetCategorySyncSupervisor::PerformNextPhase(SyncStates* engine, DWORD objectId,
                                                    const CancelFlag* cancel) {
  if (m_step == 0) {
    DownloadWidgetsXML(engine, objectId, cancel);
    m_step = 1;
  } else if (m_step == 1) {
    CopyWidgetsXML(engine, objectId);
    m_step = 2;
  }
}

void WidgetCategorySyncSupervisor::DownloadWidgetsXML(SyncStates* engine, DWORD objectId,
                                                      const CancelFlag* cancel) {
  Scoper scope("WidgetCategorySyncSupervisor::DownloadWidgetsXML()");
  Report(engine, 10, objectId);
  std::unique_ptr<HTTPRequest> request = m_factory.CreateRequest();
  request->SetURL(MakeServerURL());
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
    throw MVException(document.Error() ? MVERR_XML_PARSE : MVERR_XML_MISSING_ELEMENT, 0);
  }
  std::u16string target;
  mvpath().GetDataDir(target);
  MVFileWin::AppendToPath(target, kCatalogueFile);
  // The copy is written beside the catalogue and renamed over it.
  m_response->CopyBody(target.c_str());
  m_data.ClearWidgetXML();
  Report(engine, 100, objectId);
}
