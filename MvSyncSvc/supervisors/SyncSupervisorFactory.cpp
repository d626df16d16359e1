/*
 * Turns an object id into a new supervisor by looking up the id's kind in a constant table and
 * calling the maker function in the matching row. The makers share one signature so that the table
 * can hold them as plain function pointers, and each ignores the arguments its supervisor has no
 * use for. Most pass on references to the data model and the platform factory, while the widget
 * and ads makers also query the model first. Exceptions from the lookup or from a maker reach the
 * caller, who then gets no supervisor.
 */
#include "MvSyncSvc/supervisors/SyncSupervisorFactory.h"

#include "MvSyncSvc/ServiceLog.h"
#include "MvSyncSvc/supervisors/AdsSupervisor.h"
#include "MvSyncSvc/supervisors/ForgotPasswordSupervisor.h"
#include "MvSyncSvc/supervisors/SessionSupervisor.h"
#include "MvSyncSvc/supervisors/SubscribedContentSupervisor.h"
#include "MvSyncSvc/supervisors/SystemUpdateCheckSupervisor.h"
#include "MvSyncSvc/supervisors/SystemUpdateSupervisor.h"
#include "MvSyncSvc/supervisors/UmbrellaSyncSupervisor.h"
#include "MvSyncSvc/supervisors/UserLogSupervisor.h"
#include "MvSyncSvc/supervisors/WidgetCategorySyncSupervisor.h"
#include "core/MVException.h"
#include "core/ObjectId.h"
#include "core/Scoper.h"
#include "model/MirevoData.h"
#include "model/Subscription.h"
#include "model/User.h"

namespace {

// User 0 is the current user.
constexpr DWORD kCurrentUser = 0;

std::unique_ptr<SyncSupervisor> MakeUserLog(DWORD, MirevoData& data, PlatformFactory& factory) {
  return std::make_unique<UserLogSupervisor>(data, factory);
}

std::unique_ptr<SyncSupervisor> MakeSession(DWORD, MirevoData& data, PlatformFactory& factory) {
  // Passes the constant 0 for the current user and leaves the model unread here, unlike MakeAds,
  // which resolves the user first.
  return std::make_unique<SessionSupervisor>(kCurrentUser, data, factory);
}

std::unique_ptr<SyncSupervisor> MakeCatalogue(DWORD, MirevoData& data, PlatformFactory& factory) {
  return std::make_unique<WidgetCategorySyncSupervisor>(data, factory);
}

std::unique_ptr<SyncSupervisor> MakeForgotPassword(DWORD, MirevoData& data,
                                                   PlatformFactory& factory) {
  return std::make_unique<ForgotPasswordSupervisor>(kCurrentUser, data, factory);
}

// Only a widget the current user subscribes to is synced.
std::unique_ptr<SyncSupervisor> MakeWidgetContent(DWORD objectId, MirevoData& data,
                                                  PlatformFactory& factory) {
  // The profile id is needed because the subscription is looked up by widget and profile together.
  User user;
  data.GetUserWithID(kCurrentUser, user);
  Subscription subscription;
  // Checked before construction, so a widget without a subscription for this profile ends in an
  // exception and no supervisor is made for it.
  if (!data.GetSubscriptionWithWidgetID(objectId, user.GetProfileID(), subscription)) {
    ServiceLog(1,
               u"Sync--> SyncStates::AddSyncRequest() could not find subscription by widget id "
               u"0x%08lx",
               objectId);
    throw MVException(MVERR_OBJECT_NOT_IN_MODEL, 0);
  }
  // From here on the subscription's own id identifies the work, not the widget id taken from the
  // request.
  return std::make_unique<SubscribedContentSupervisor>(subscription.GetId(), data, factory);
}

std::unique_ptr<SyncSupervisor> MakeAds(DWORD, MirevoData& data, PlatformFactory& factory) {
  User user;
  data.GetUserWithID(kCurrentUser, user);
  // Hands over the id stored in the user record, not the constant 0 used for the lookup.
  return std::make_unique<AdContentSyncSupervisor>(user.GetId(), data, factory);
}

std::unique_ptr<SyncSupervisor> MakeUmbrella(DWORD, MirevoData& data, PlatformFactory& factory) {
  return std::make_unique<UmbrellaSyncSupervisor>(kCurrentUser, data, factory);
}

std::unique_ptr<SyncSupervisor> MakeUpdateCheck(DWORD, MirevoData&, PlatformFactory& factory) {
  return std::make_unique<SystemUpdateCheckSupervisor>(factory);
}

std::unique_ptr<SyncSupervisor> MakeUpdate(DWORD, MirevoData&, PlatformFactory& factory) {
  return std::make_unique<SystemUpdateSupervisor>(factory);
}

// One row per kind of object the service can sync.
const SyncSupervisorFactory::Entry kEntries[] = {
    {OBJKIND_USAGE_LOG, u" log sup", MakeUserLog},
    {OBJKIND_SESSION, u" session sup", MakeSession},
    {OBJKIND_WIDGET_CATALOGUE, u" widgets xml", MakeCatalogue},
    {OBJKIND_WIDGET, u" widget", MakeWidgetContent},
    {OBJKIND_ADS, u" ad sup", MakeAds},
    {OBJKIND_USER, u" user", MakeUmbrella},
    {OBJKIND_UPDATE_CHECK, u" system update check", MakeUpdateCheck},
    {OBJKIND_UPDATE_DOWNLOAD, u" system update", MakeUpdate},
    {OBJKIND_FORGOTTEN_PASSWORD, u" forgot password", MakeForgotPassword},
};

}  // namespace

const SyncSupervisorFactory::Entry* SyncSupervisorFactory::FindEntry(DWORD objectId) {
  // The first matching row wins, so a second row for the same kind would never be reached. The
  // returned pointer stays valid because the table has static storage.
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
  // Logged before the maker runs, so the line also appears when making the supervisor fails.
  ServiceLog(2, u"Sync--> SyncSupervisorFactory::GetSyncSupervisorFor()%s", entry->logText);
  // The maker gets the full object id, not just its kind, because MakeWidgetContent needs it to
  // find the subscription.
  return entry->make(objectId, data, factory);
}
