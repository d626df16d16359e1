/*
 * Shared behaviour of the supervisors: turning a failed HTTP answer into an MVException, passing
 * progress on when there is an engine, and keeping the HTTP supervisors' step moving forward only.
 * The step decides which phase a supervisor reports, so advancing it is what brings the sync
 * thread's loop to an end.
 */
#include "MvSyncSvc/supervisors/SyncSupervisor.h"

#include <tinyxml.h>

#include <string>

#include "MvSyncSvc/SyncStates.h"
#include "MvSyncSvc/http/HTTPResponse.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/SyncErrorStore.h"
#include "core/TraceLog.h"

void SyncSupervisor::CheckForErrors(HTTPResponse& response) {
  Scoper scope("SyncSupervisor::CheckForErrors()");
  const LONG status = response.GetCode();
  if (status < 400) return;
  // This code stands when a "response" root carries no error_code attribute.
  DWORD code = MVERR_SERVER_ANSWER_WITHOUT_CODE;
  DWORD sysError = 0;
  TiXmlDocument document;
  document.Parse(response.GetBodyText());
  const TiXmlElement* root = document.RootElement();
  if (root != nullptr && root->ValueStr() == "response") {
    if (const char* errorCode = root->Attribute("error_code")) {
      ParseServerErrorCode(errorCode, &code, &sysError);
    }
  } else {
    // A 404 with an HTML page, for example, raises MVERR_HTTP_STATUS with 404 as system error.
    code = MVERR_HTTP_STATUS;
    sysError = static_cast<DWORD>(status);
  }
  TraceLog::LogException(u"Sync--> SyncSupervisor::CheckForErrors() Error found in response.",
                         static_cast<LONG>(code), static_cast<LONG>(sysError));
  throw MVException(code, static_cast<LONG>(sysError));
}

void SyncSupervisor::Report(SyncStates* engine, int percent, DWORD objectId) {
  if (engine != nullptr) engine->ReportProgress(percent, objectId);
}

bool HTTPSyncSupervisor::SetPhase(DWORD step) {
  // From step 1, SetPhase(1) and SetPhase(0) return false and change nothing.
  if (step <= m_step) return false;
  m_step = step;
  return true;
}

int HTTPSyncSupervisor::OneExchangePhase() {
  switch (GetStep()) {
    case 0:
      return kPhaseNetwork;
    case 1:
      return kPhaseFinished;
    default:
      return kPhaseNone;
  }
}
