// A request handle: one HTTP exchange at a time, driven over libcurl on the
// calling thread.
//
// Sends, reads and writes pump the transfer only while the caller waits in
// one of them, so an answer is pulled from the socket as fast as the caller
// reads it. The caller's buffers are touched only under `guard_`, which an
// abort also takes: once Abort() has returned, the aborted call copies
// nothing more into or out of them.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/BlockingCall.h"
#include "net/HttpResponse.h"
#include "net/InternetSession.h"
#include "net/NetUrl.h"

namespace ce::net {

class HttpRequestObject : public InternetObject,
                          public Abortable,
                          public std::enable_shared_from_this<HttpRequestObject> {
 public:
  HttpRequestObject(std::shared_ptr<InternetConnection> connection, std::string verb,
                    std::string target, bool http10, bool secure, DWORD flags);
  ~HttpRequestObject() override;

  static constexpr Kind kKind = Kind::kRequest;
  Kind GetKind() const override { return kKind; }
  void OnClose() override { Abort(); }
  void Abort() override;

  // Each call returns ERROR_SUCCESS or the WinInet error to report.
  DWORD AddHeaders(std::string_view text, DWORD modifiers);
  DWORD Send(std::string_view headers, std::string body);
  DWORD SendEx(std::string_view headers, std::uint64_t total, const void* initial,
               DWORD initialLength);
  DWORD Write(const void* data, DWORD size, DWORD* written);
  DWORD End();
  DWORD Read(void* buffer, DWORD size, DWORD* read);

  // The answer's status and headers; null before an answer arrived.
  const HttpResponse* Response() const { return headersDone_ ? &response_ : nullptr; }
  // The request's own header lines, for queries of request headers.
  const std::vector<std::pair<std::string, std::string>>& RequestHeaders() const {
    return headers_;
  }

 private:
  enum class State { kOpen, kUploading, kAnswered, kFailed };

  // Curl callbacks.
  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnWrite(char* data, size_t size, size_t count, void* self);
  static size_t OnRead(char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                        curl_off_t ulNow);

  void EndOfHeaderBlock();
  bool PlanRedirect();
  bool PlanAuthentication();

  DWORD Start(std::string_view headers);
  void Configure();
  void Detach();
  DWORD Restart();
  // Pumps the transfer until `done` holds, it ends, or the call must fail.
  DWORD Pump(const std::function<bool()>& done);
  void DrainMessages();
  DWORD FinishError() const;
  bool Aborted();
  DWORD AbortError();
  DWORD Fail(DWORD error);

  std::shared_ptr<InternetConnection> connection_;
  const std::string verb_;
  const std::string target_;
  const bool http10_;
  const bool secure_;
  const DWORD flags_;
  std::vector<std::pair<std::string, std::string>> headers_;      // kept across sends
  std::vector<std::pair<std::string, std::string>> sendHeaders_;  // this send only

  // Taken from the process's pool of transfers and given back, with the
  // connection they keep, when the handle goes.
  std::string origin_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headerList_ = nullptr;
  bool attached_ = false;
  char errorText_[CURL_ERROR_SIZE] = {};

  State state_ = State::kOpen;
  DWORD failure_ = 0;  // the error of a failed exchange, given to later calls

  // What is being sent now; a redirect may change the method and address.
  NetUrl url_;
  std::string method_;
  std::string body_;
  bool streamed_ = false;
  std::uint64_t declared_ = 0;
  std::uint64_t sent_ = 0;
  const unsigned char* pending_ = nullptr;  // the caller's buffer of a write
  std::size_t pendingLeft_ = 0;
  int redirects_ = 0;
  bool authSent_ = false;
  bool restartPending_ = false;
  DWORD restartError_ = 0;

  HttpResponse building_;
  HttpResponse response_;
  bool headersDone_ = false;
  bool finished_ = false;
  CURLcode finishCode_ = CURLE_OK;
  std::string received_;
  std::size_t receivedPos_ = 0;

  std::chrono::steady_clock::time_point lastProgress_;
  curl_off_t lastUpload_ = 0;
  bool uploadComplete_ = false;
  bool connected_ = false;

  std::mutex guard_;
  bool aborted_ = false;
};

}  // namespace ce::net
