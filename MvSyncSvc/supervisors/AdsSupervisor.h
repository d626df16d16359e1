// Refreshes the sponsor content: at most once a day it fetches the user's
// ad package (GET <base path>ads.zip?user_id=<n>), unpacks it beside the
// data folder's "ads" folder, swaps it in whole by the ads folder's one rule
// (sync/AdsFolder.h) and tells the main program
// through LastAdSync that a new package waits to be loaded.
//
// Steps: 0 download (or nothing when the last refresh is recent), 1 unpack,
// 2 swap and mark, 3 finished.
#pragma once

#include <memory>
#include <string>

#include "MvSyncSvc/http/CheckCancel.h"
#include "MvSyncSvc/supervisors/SyncSupervisor.h"
#include "ce/types.h"

class AdsFolder;
class HTTPResponse;
class HTTPTransaction;
class MirevoData;
class PlatformFactory;
class SyncStates;

class AdContentSyncSupervisor : public SyncSupervisor {
 public:
  static constexpr DWORD kStepDownload = 0;
  static constexpr DWORD kStepUnpack = 1;
  static constexpr DWORD kStepMove = 2;
  static constexpr DWORD kStepDone = 3;
  static constexpr DWORD kDownloadPhaseMs = 20000;
  static constexpr DWORD kUnpackPhaseMs = 180000;
  static constexpr DWORD kMovePhaseMs = 60000;

  // The record of the last refresh, under the product key.
  static constexpr const WCHAR* kLastAdSyncKey = u"Software\\VeltraGroup\\Mirevo\\LastAdSync";
  static constexpr const WCHAR* kTimeHighValue = u"AdPackageTimeHighBits";
  static constexpr const WCHAR* kTimeLowValue = u"AdPackageTimeLowBits";
  static constexpr const WCHAR* kLoadPackageValue = u"LoadAdPackage";
  // A refresh younger than this, in 100-nanosecond units, is recent.
  static constexpr LONGLONG kRefreshInterval = 864000000000LL;  // 24 hours

  AdContentSyncSupervisor(DWORD userId, MirevoData& data, PlatformFactory& factory);
  ~AdContentSyncSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override;
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;

  virtual void DownloadAdZip(SyncStates* engine, DWORD objectId, const CancelFlag* cancel);
  virtual void UnpackageAds(SyncStates* engine, DWORD objectId);
  virtual void MoveAds(SyncStates* engine, DWORD objectId);
  // The last refresh lies at most a day back, or ahead (a clock set back);
  // no when either time value is missing.
  virtual bool IsAdSyncRecent();
  // Stores the current time as the last refresh and raises LoadAdPackage.
  virtual void MarkAdSync();

  DWORD GetStep() const { return m_step; }

 private:
  // The data folder's ads and their replacement rule, shared with the ad
  // manager of the other programs.
  static AdsFolder Ads();
  void Progress(SyncStates* engine, DWORD objectId, int percent);

  DWORD m_step = kStepDownload;
  DWORD m_userId;
  std::unique_ptr<HTTPResponse> m_response;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory* m_factory;
  MirevoData* m_data;
  std::u16string m_tempFolder;
};
