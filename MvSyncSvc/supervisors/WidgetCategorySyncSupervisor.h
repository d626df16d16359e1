// Downloads the widget catalogue: GET <server path>widgets.xml into a
// temporary file, then, as a second step, copies it over widgets.xml in the
// data folder and makes the data model read it anew. When a category of
// the new catalogue has no icons yet (a new device, a new category), a
// third step fetches <server path>categories.zip into the support folder's
// graphics\categories; icons that cannot be had leave the catalogue's
// request a success.
#pragma once

#include <memory>

#include "MvSyncSvc/supervisors/SyncSupervisor.h"

class HTTPResponse;
class HTTPTransaction;
class MirevoData;
class PlatformFactory;

class WidgetCategorySyncSupervisor : public SyncSupervisor {
 public:
  static constexpr DWORD kDownloadTimeoutMs = 20000;
  static constexpr DWORD kCopyTimeoutMs = 5000;
  static constexpr const WCHAR* kCatalogueFile = u"widgets.xml";
  static constexpr const WCHAR* kIconsFile = u"categories.zip";
  // Under the support folder; one folder of icons per category id.
  static constexpr const WCHAR* kIconsFolder = u"graphics\\categories";
  static constexpr const WCHAR* kCategoryIcon = u"main.png";
  static constexpr const char* kCatalogueRoot = "subscriptions";

  WidgetCategorySyncSupervisor(MirevoData& data, PlatformFactory& factory);
  ~WidgetCategorySyncSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override;
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;
  void DownloadWidgetsXML(SyncStates* engine, DWORD objectId, const CancelFlag* cancel);
  // An answer without a body is no catalogue: MVException 57, and the
  // catalogue the device has stays.
  void CopyWidgetsXML(SyncStates* engine, DWORD objectId);
  // Fetches and puts in place the category icons when one is missing.
  void DownloadCategoryIcons(const CancelFlag* cancel);

 private:
  bool IconsMissing(const std::u16string& iconsFolder);

  DWORD m_step = 0;
  std::unique_ptr<HTTPResponse> m_response;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory& m_factory;
  MirevoData& m_data;
};
