#include "MvSyncSvc/supervisors/SyncSupervisorFactory.h"

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/supervisors/ForgotPasswordSupervisor.h"
#include "MvSyncSvc/supervisors/SessionSupervisor.h"
#include "MvSyncSvc/supervisors/UserLogSupervisor.h"
#include "MvSyncSvc/supervisors/WidgetCategorySyncSupervisor.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"

namespace {

// User 0 is the current user.
constexpr DWORD kCurrentUser = 0;

std::unique_ptr<SyncSupervisor> MakeUserLog(DWORD, MirevoData& data, PlatformFactory& factory) {
  return std::make_unique<UserLogSupervisor>(data, factory);
}

std::unique_ptr<SyncSupervisor> MakeSession(DWORD, MirevoData& data, PlatformFactory& factory) {
  return std::make_unique<SessionSupervisor>(kCurrentUser, data, factory);
}

std::unique_ptr<SyncSupervisor> MakeCatalogue(DWORD, MirevoData& data, PlatformFactory& factory) {
  return std::make_unique<WidgetCategorySyncSupervisor>(data, factory);
}

std::unique_ptr<SyncSupervisor> MakeForgotPassword(DWORD, MirevoData& data,
                                                   PlatformFactory& factory) {
  return std::make_unique<ForgotPasswordSupervisor>(kCurrentUser, data, factory);
}

// One row per kind of object the service can sync.
const SyncSupervisorFactory::Entry kEntries[] = {
    {OBJKIND_USAGE_LOG, u" log sup", MakeUserLog},
    {OBJKIND_SESSION, u" session sup", MakeSession},
    {OBJKIND_WIDGET_CATALOGUE, u" widgets xml", MakeCatalogue},
    {OBJKIND_FORGOTTEN_PASSWORD, u" forgot password", MakeForgotPassword},
};

}  // namespace

const SyncSupervisorFactory::Entry* SyncSupervisorFactory::FindEntry(DWORD objectId) {
  for (const Entry& entry : kEntries) {
    if (entry.kind == GetObjectKind(objectId)) return &entry;
  }
  return nullptr;
}

std::unique_ptr<SyncSupervisor> SyncSupervisorFactory::GetSyncSupervisorFor(
    DWORD objectId, MirevoData& data, PlatformFactory& factory) {
  Scoper scope("SyncSupervisorFactory::GetSyncSupervisorFor()");
  const Entry* entry = FindEntry(objectId);
  if (entry == nullptr) {
    TraceLog::Log(u"Sync--> SyncSupervisorFactory::GetSyncSupervisorFor(): unsupported object type",
                  1);
    throw MVException(MVERR_NO_SUPERVISOR, 0);
  }
  ServiceLog(2, u"Sync--> SyncSupervisorFactory::GetSyncSupervisorFor()%s", entry->logText);
  return entry->make(objectId, data, factory);
}
