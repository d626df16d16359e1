// Brings one subscribed widget's content folder up to date with the server.
//
// An archived widget is one zip package (GET /widgets/<n>.zip) that becomes
// the whole folder; any other widget is a manifest (GET
// /widgets/<n>.xml?profile_id=<p>) whose files are fetched one request per
// call and laid over the folder's current files. Every address is asked
// conditionally with the ETag remembered in the folder's "cache_db"; a 304
// means nothing changed.
//
// New content is always assembled in "<folder>_temp", stamped with the sync
// time and given its ETag cache there, and then swapped in whole
// (FolderSwap), so that the browser, or a service started after this one
// was ended, finds the old content or the new one and never a mixture.
//
// A manifest that came over https has its files fetched over https only.
//
// Steps: 0 the package or manifest request; 1 unpacking (archived) or one
// file per call (file by file); 2 the swap; 3 finished.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "MvSyncSvc/http/CheckCancel.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "ce/types.h"
#include "model/FileEntry.h"
#include "model/Subscription.h"

class ETagCache;
class HTTPRequest;
class HTTPResponse;
class HTTPTransaction;
class MirevoData;
class PlatformFactory;
class SyncStates;

class SubscribedContentSupervisor : public HTTPSyncSupervisor {
 public:
  static constexpr DWORD kStepRequest = 0;
  static constexpr DWORD kStepContent = 1;
  static constexpr DWORD kStepSwap = 2;
  static constexpr DWORD kStepDone = 3;
  static constexpr DWORD kLongPhaseMs = 3600000;
  static constexpr DWORD kSwapPhaseMs = 600000;
  static constexpr int kFilesProgressSpan = 60;
  static constexpr int kMoveProgressSpan = 10;

  SubscribedContentSupervisor(DWORD subscriptionId, MirevoData& data, PlatformFactory& factory);
  ~SubscribedContentSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override;
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;

  void DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;
  virtual void DoPhaseUnpackage(SyncStates* engine, DWORD objectId);
  virtual void DoPhaseGetFiles(SyncStates* engine, DWORD objectId, const CancelFlag* cancel);
  virtual void DoPhaseMoveFiles(SyncStates* engine, DWORD objectId);
  virtual void DoPhaseSwapFolders(SyncStates* engine, DWORD objectId);
  virtual void ParseXMLManifest(const char* text, std::vector<FileEntry>& entries);
  virtual void GetSubscription();

  // Every entry of first that matches some entry of second (FileEntry::
  // Matches) is removed; nothing when either list is empty.
  static void RemoveMatchingEntries(std::vector<FileEntry>& first,
                                    const std::vector<FileEntry>& second);

  bool IsArchived() const { return m_archived; }
  int GetProgress() const { return m_progress; }

 private:
  std::u16string WidgetFolder() const;
  // Sends the request, reads the answer into the current response, and
  // judges its status (CheckForErrors; below 200 is 71).
  void Exchange(HTTPRequest& request, const CancelFlag* cancel, const WCHAR* gettingFormat,
                const WCHAR* gotFormat);
  void RememberETag(HTTPResponse& response, const std::u16string& address);
  // The sync time and the ETags go into folder before it is swapped in.
  void FinishFolder(const std::u16string& folder);
  void Progress(SyncStates* engine, DWORD objectId, int percent);

  std::u16string m_tempFolder;
  std::unique_ptr<ETagCache> m_etagCache;
  std::unique_ptr<HTTPResponse> m_response;
  std::vector<std::unique_ptr<HTTPResponse>> m_fetched;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory* m_factory;
  MirevoData* m_data;
  std::vector<FileEntry> m_fetchList;
  size_t m_cursor = 0;
  bool m_archived = false;
  bool m_secure = false;  // the manifest came over https
  bool m_fetchListBuilt = false;
  DWORD m_widgetNumber = 0;
  DWORD m_profileNumber = 0;
  DWORD m_subscriptionId;
  Subscription m_subscription;
  int m_progress = 0;
};
