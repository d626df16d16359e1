// Uploads the usage log: a multipart form POST to /users/<user>/save_log,
// after which the uploaded lines are gone from the device.
//
// The log is not held open while the upload runs: under the log file's
// mutex its lines move to a file of their own ("MVKeltoLog.txt.upload"),
// and the programs go on writing new lines to a new log meanwhile. An
// upload that fails leaves that file, and the next upload sends it with
// whatever the log has gained.
#pragma once

#include <memory>
#include <string>

#include "MvSyncSvc/supervisors/SyncSupervisor.h"

class HTTPRequest;
class HTTPResponse;
class HTTPTransaction;
class MirevoData;
class PlatformFactory;

class UserLogSupervisor : public HTTPSyncSupervisor {
 public:
  static constexpr DWORD kPhaseTimeoutMs = 360000;
  static constexpr const char* kBoundary = "MULTI-PARTS-FORM-DATA-BOUNDARY";
  static constexpr const char* kFieldName = "user_file";
  static constexpr const WCHAR* kUploadSuffix = u".upload";

  UserLogSupervisor(MirevoData& data, PlatformFactory& factory);
  ~UserLogSupervisor() override;

  int GetPhase() override;
  DWORD GetPhaseTimeout() override { return kPhaseTimeoutMs; }
  void PerformNextPhase(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;
  void DoPhaseHTTP(SyncStates* engine, DWORD objectId, const CancelFlag* cancel) override;

  // The form body for the log's path and content.
  static std::string BuildBody(const std::string& path, const std::string& content);

 private:
  // Moves the log's lines to the upload file; its path.
  std::u16string TakeLogLines(const std::u16string& logPath);

  std::unique_ptr<HTTPRequest> m_request;
  std::unique_ptr<HTTPResponse> m_response;
  std::unique_ptr<HTTPTransaction> m_transaction;
  PlatformFactory& m_factory;
  MirevoData& m_data;
};
