/*
 * Runs one HTTP request at a time over a curl multi and easy handle and offers it as blocking
 * calls. Send, or SendEx with Write and End, sets the request up through Start and Configure, and
 * Pump then drives curl until the awaited condition holds. curl's callbacks run inside Pump and
 * fill the response, the received bytes and the progress clock. Redirects and authentication are
 * planned at the end of a header block and carried out by Restart. Read hands out the body after
 * the answer's headers. guard_ covers what Abort shares with the working thread.
 */
#include "net/HttpRequestObject.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "device/DeviceProfile.h"
#include "device/DeviceRoot.h"
#include "net/CookieStore.h"
#include "net/NetErrors.h"
#include "net/TransferPool.h"

namespace ce::net {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 20;
// Pieces from the socket twice the default: each pump then serves 32 reads
// of 1024 bytes, while the piece still sits in the processor's cache when
// they copy it out (larger pieces measured slower).
constexpr long kReceiveBufferBytes = 32 * 1024;

bool SameName(std::string_view a, std::string_view b) {
  // Comparing sizes first bounds strncasecmp to both views, which need not be terminated.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string Base64(std::string_view bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes remain and are padded to four characters: "M" becomes "TQ==" and "Ma" becomes
  // "TWE=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Splits "Name: value\r\n..." into pairs; false on a line without a colon.
bool ParseHeaderLines(std::string_view text,
                      std::vector<std::pair<std::string, std::string>>& out) {
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (TrimSpace(line).empty()) continue;
    const auto colon = line.find(':');
    // A colon in first place means an empty name and is refused as well. Lines read before the bad
    // one stay in `out`.
    if (colon == std::string_view::npos || colon == 0) return false;
    out.emplace_back(std::string(TrimSpace(line.substr(0, colon))),
                     std::string(TrimSpace(line.substr(colon + 1))));
  }
  return true;
}

bool NetworkOnline() { return ce::device::ProfileInt("network", "online", 1) != 0; }

// The device's trusted roots: the host's bundle, or a file the profile names
// (relative names are taken in the device's state folder).
std::string TrustedRootsFile() {
  const std::string file = ce::device::ProfileString("network", "ca_file", "");
  // An empty result makes Configure leave curl's own default bundle in place.
  if (file.empty() || file.front() == '/') return file;
  return ce::device::StatePath(file).string();
}

}  // namespace

HttpRequestObject::HttpRequestObject(std::shared_ptr<InternetConnection> connection,
                                     std::string verb, std::string target, bool http10, bool secure,
                                     DWORD flags)
    : connection_(std::move(connection)),
      verb_(std::move(verb)),
      target_(std::move(target)),
      http10_(http10),
      secure_(secure),
      flags_(flags) {
  NetUrl server;
  server.scheme = secure_ ? "https" : "http";
  server.host = connection_->Host();
  server.port = connection_->Port() ? connection_->Port() : DefaultPort(server.scheme);
  // The pool is keyed by the connection's origin. A redirect may move url_ elsewhere, but origin_
  // stays, so the destructor returns the handles under the key they were taken with.
  origin_ = server.Origin();
  Transfer transfer = TakeTransfer(origin_);
  multi_ = transfer.multi;
  easy_ = transfer.easy;
}

HttpRequestObject::~HttpRequestObject() {
  Detach();
  // The handles go back to the pool with the connections they keep; what
  // they were told of this object is forgotten first.
  if (easy_) curl_easy_reset(easy_);
  ReturnTransfer(Transfer{multi_, easy_, origin_});
  // Freed after the reset above, because the easy handle refers to this list without owning it.
  if (headerList_) curl_slist_free_all(headerList_);
}

void HttpRequestObject::Abort() {
  std::lock_guard lock(guard_);
  aborted_ = true;
  // Wakes curl_multi_poll, so Pump sees the flag at once instead of after its wait. curl allows
  // this call from another thread; the rest of the cleanup is left to the thread in Pump.
  if (multi_) curl_multi_wakeup(multi_);
}

bool HttpRequestObject::Aborted() {
  std::lock_guard lock(guard_);
  return aborted_;
}

DWORD HttpRequestObject::AbortError() {
  // A terminated thread fails the layer's way; a closed handle WinInet's.
  return CurrentThreadAborted() ? ERROR_OPERATION_ABORTED : ERROR_INTERNET_OPERATION_CANCELLED;
}

// Makes the failure lasting: Write, End and Read return the stored error from here on, until Start
// succeeds in resetting the state.
DWORD HttpRequestObject::Fail(DWORD error) {
  Detach();
  state_ = State::kFailed;
  failure_ = error;
  return error;
}

void HttpRequestObject::Detach() {
  // The flag makes repeated calls harmless, so Fail, Start, Restart and the destructor can all
  // call this without knowing whether the handle is in use.
  if (attached_) {
    curl_multi_remove_handle(multi_, easy_);
    attached_ = false;
  }
}

DWORD HttpRequestObject::AddHeaders(std::string_view text, DWORD modifiers) {
  std::vector<std::pair<std::string, std::string>> lines;
  // Parsing finishes before headers_ is touched, so a malformed line changes nothing. An error
  // from the modifiers further down, by contrast, leaves the earlier lines applied.
  if (!ParseHeaderLines(text, lines)) return ERROR_HTTP_INVALID_HEADER;
  if (lines.empty()) return ERROR_INVALID_PARAMETER;
  for (auto& [name, value] : lines) {
    // Finds the first header of that name, ignoring case; replacing, removing and joining act on
    // that one alone.
    auto existing = std::find_if(headers_.begin(), headers_.end(),
                                 [&](const auto& h) { return SameName(h.first, name); });
    const bool exists = existing != headers_.end();
    if (modifiers & HTTP_ADDREQ_FLAG_REPLACE) {
      if (!exists) {
        if (!(modifiers & HTTP_ADDREQ_FLAG_ADD)) return ERROR_HTTP_HEADER_NOT_FOUND;
        // Replacing a missing header with an empty value has nothing to add or remove and counts
        // as success.
        if (!value.empty()) headers_.emplace_back(std::move(name), std::move(value));
      } else if (value.empty()) {
        headers_.erase(existing);
      } else {
        existing->second = std::move(value);
      }
    } else if (modifiers & HTTP_ADDREQ_FLAG_ADD_IF_NEW) {
      if (exists) return ERROR_HTTP_HEADER_ALREADY_EXISTS;
      headers_.emplace_back(std::move(name), std::move(value));
    } else if (exists && (modifiers & (HTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA |
                                       HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON))) {
      // Semicolon wins when both flags are set. "gzip" joined with "br" by comma gives "gzip, br".
      existing->second += (modifiers & HTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON) ? "; " : ", ";
      existing->second += value;
    } else {
      // A plain add appends even when the name is there already, so a
      // request can carry two lines of one name.
      headers_.emplace_back(std::move(name), std::move(value));
    }
  }
  return ERROR_SUCCESS;
}

// Rebuilds all options from the current members, so Restart only has to change url_, method_ or
// authSent_ beforehand. The reset keeps the handle's live connections. It must come before freeing
// the header list, which the old options still refer to.
void HttpRequestObject::Configure() {
  curl_easy_reset(easy_);
  if (headerList_) {
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
  }
  const Timeouts timeouts = GetTimeouts();
  const std::string origin = url_.Origin() + "/";
  curl_easy_setopt(easy_, CURLOPT_URL, origin.c_str());
  // The URL only selects the server; the request line carries the target exactly as stored,
  // without curl rewriting its path.
  curl_easy_setopt(easy_, CURLOPT_REQUEST_TARGET, url_.target.c_str());
  curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION,
                   http10_ ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
  // Keeps curl from using signals for its timeouts, which would not work in a process with several
  // threads.
  curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy_, CURLOPT_PROXY, "");  // never the host's proxy variables
  // Redirects are followed by PlanRedirect instead, which applies the request's flags and gives
  // each hop its own cookies.
  curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
  curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  if (timeouts.connectMs) {
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connectMs));
  }
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &HttpRequestObject::OnHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &HttpRequestObject::OnWrite);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpRequestObject::OnProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
  // curl calls OnProgress only with this switched off; without it uploadComplete_ would stay false
  // for requests with a body.
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  // A streamed body cannot be sent again, which a kept connection that
  // turns out closed would ask for.
  if (streamed_) curl_easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);

  if (url_.Secure()) {
    // Certificates are always checked; nothing turns that off.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host being contacted.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string roots = TrustedRootsFile();
    if (!roots.empty()) curl_easy_setopt(easy_, CURLOPT_CAINFO, roots.c_str());
  }

  const std::string& agent = connection_->Session()->Agent();
  if (!agent.empty()) curl_easy_setopt(easy_, CURLOPT_USERAGENT, agent.c_str());

  bool hasAccept = false;
  bool hasContentType = false;
  bool hasExpect = false;
  auto add = [&](const std::string& name, const std::string& value) {
    hasAccept |= SameName(name, "Accept");
    hasContentType |= SameName(name, "Content-Type");
    hasExpect |= SameName(name, "Expect");
    // "Name;" sends a header with an empty value; "Name:" would remove one.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // curl copies the text, so the local string may go away.
    headerList_ = curl_slist_append(headerList_, line.c_str());
  };
  for (const auto& [name, value] : headers_) add(name, value);
  for (const auto& [name, value] : sendHeaders_) add(name, value);
  if (!(flags_ & INTERNET_FLAG_NO_COOKIES)) {
    // Looked up on each Configure, so a cookie set by a redirect answer already travels with the
    // next request.
    const std::string cookies = CookieStore::Instance().CookiesFor(url_, false);
    if (!cookies.empty()) add("Cookie", cookies);
  }
  if (authSent_) {
    add("Authorization", "Basic " + Base64(connection_->User() + ":" + connection_->Password()));
  }
  // Only what the caller asked for goes out: no default Accept, no form
  // content type, no 100-continue handshake.
  if (!hasAccept) headerList_ = curl_slist_append(headerList_, "Accept:");
  if (!hasContentType) headerList_ = curl_slist_append(headerList_, "Content-Type:");
  if (!hasExpect) headerList_ = curl_slist_append(headerList_, "Expect:");
  curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

  if (method_ == "HEAD") {
    // Tells curl not to wait for a body, even if the answer to HEAD announces a length.
    curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
  } else if (method_ == "GET" && body_.empty() && !streamed_) {
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
  } else {
    // A GET with a body also lands here: curl treats it as a POST to send the body, and
    // CURLOPT_CUSTOMREQUEST below puts the real verb back.
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    if (streamed_) {
      curl_easy_setopt(easy_, CURLOPT_READFUNCTION, &HttpRequestObject::OnRead);
      curl_easy_setopt(easy_, CURLOPT_READDATA, this);
      // Announces the full length up front; Write and End hold the caller to it.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(declared_));
    } else {
      // curl reads from this memory directly and makes no copy, so body_ has to stay alive during
      // the transfer.
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, body_.data());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    }
    if (method_ != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method_.c_str());
  }
}

DWORD HttpRequestObject::Start(std::string_view headers) {
  if (CurrentThreadAborted()) return ERROR_OPERATION_ABORTED;
  if (Aborted()) return Fail(AbortError());
  // Returned without Fail, like the checks below it, so an earlier answer is still readable after
  // a Start refused here.
  if (!NetworkOnline()) return ERROR_INTERNET_CANNOT_CONNECT;
  if (!multi_ || !easy_) return ERROR_NOT_ENOUGH_MEMORY;
  sendHeaders_.clear();
  if (!ParseHeaderLines(headers, sendHeaders_)) return ERROR_HTTP_INVALID_HEADER;
  Detach();

  // Built anew from the connection and target_, so sending again after a redirect starts at the
  // original address with the original verb.
  url_ = NetUrl{};
  url_.scheme = secure_ ? "https" : "http";
  url_.host = connection_->Host();
  url_.port = connection_->Port() ? connection_->Port() : DefaultPort(url_.scheme);
  url_.target = target_;
  url_.valid = true;
  method_ = verb_;
  redirects_ = 0;
  authSent_ = false;
  restartPending_ = false;
  restartError_ = 0;
  building_ = HttpResponse{};
  response_ = HttpResponse{};
  headersDone_ = false;
  finished_ = false;
  finishCode_ = CURLE_OK;
  received_.clear();
  receivedPos_ = 0;
  sent_ = 0;
  lastUpload_ = 0;
  connected_ = false;
  // With no body to send, the receive limit applies from the start.
  uploadComplete_ = !streamed_ && body_.empty();
  failure_ = 0;
  state_ = streamed_ ? State::kUploading : State::kOpen;

  Configure();
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  }
  attached_ = true;
  return ERROR_SUCCESS;
}

// Sends again after a redirect or a 401. Unlike Start it keeps url_, method_, redirects_ and
// authSent_, which the planning methods have just set and which carry the limits on repeating.
DWORD HttpRequestObject::Restart() {
  Detach();
  // Errors found while planning are reported here because planning runs inside a curl callback,
  // where the handle can't be removed from the multi handle.
  if (restartError_) return Fail(restartError_);
  restartPending_ = false;
  building_ = HttpResponse{};
  headersDone_ = false;
  finished_ = false;
  finishCode_ = CURLE_OK;
  received_.clear();
  receivedPos_ = 0;
  lastUpload_ = 0;
  connected_ = false;
  uploadComplete_ = !streamed_ && body_.empty();
  Configure();
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
    return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  }
  attached_ = true;
  return ERROR_SUCCESS;
}

// Called when the transfer ended before an answer was complete. If curl itself saw no error, the
// server closed without usable headers, which counts as an invalid response.
DWORD HttpRequestObject::FinishError() const {
  if (finishCode_ != CURLE_OK) return ErrorFromCurl(finishCode_, easy_, errorText_);
  return ERROR_HTTP_INVALID_SERVER_RESPONSE;
}

void HttpRequestObject::DrainMessages() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The end of an answer being replaced by a redirect does not count.
    if (restartPending_) continue;
    finished_ = true;
    finishCode_ = message->data.result;
  }
}

// Runs curl on the calling thread until `done` holds. Success also covers a transfer that has
// simply finished, so callers have to check their own condition afterwards. Every error goes
// through Fail and is therefore remembered.
DWORD HttpRequestObject::Pump(const std::function<bool()>& done) {
  // shared_from_this() requires that a shared_ptr already owns this object.
  BlockingScope scope(shared_from_this());
  lastProgress_ = Clock::now();
  while (true) {
    if (Aborted()) return Fail(AbortError());
    if (done() || finished_) return ERROR_SUCCESS;
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) {
      return Fail(ERROR_INTERNET_INTERNAL_ERROR);
    }
    DrainMessages();
    // Handled before finished_ is looked at, so the caller's wait carries on across the new
    // request as if it were the same one.
    if (restartPending_) {
      if (const DWORD error = Restart()) return error;
      continue;
    }
    // Goes back to the top without polling, since waiting here would delay a result that is
    // already there.
    if (done() || finished_) continue;

    if (!connected_) {
      curl_off_t pretransfer = 0;
      curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      // curl reports this time once the connection, including any TLS handshake, is ready for the
      // request. The idle clock starts afresh then, so connecting does not use up the send limit.
      if (pretransfer > 0) {
        connected_ = true;
        lastProgress_ = Clock::now();
      }
    }
    int waitMs = 1000;
    if (connected_) {
      // Once connected, the send limit holds until the body is out, then
      // the receive limit; connecting has its own limit inside curl.
      const Timeouts timeouts = GetTimeouts();
      const DWORD limit = uploadComplete_ ? timeouts.receiveMs : timeouts.sendMs;
      // Zero means no limit.
      if (limit) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress_)
                .count();
        if (idle >= limit) return Fail(ERROR_INTERNET_TIMEOUT);
        // Shortens the wait so the limit is noticed on time: with a limit of 30000 ms and 29600 ms
        // idle, it polls for 400 ms instead of 1000.
        waitMs = static_cast<int>(std::min<long long>(waitMs, limit - idle));
      }
    }
    curl_multi_poll(multi_, nullptr, 0, waitMs, nullptr);
  }
}

DWORD HttpRequestObject::Send(std::string_view headers, std::string body) {
  body_ = std::move(body);
  streamed_ = false;
  if (const DWORD error = Start(headers)) return error;
  if (const DWORD error = Pump([this] { return headersDone_; })) return error;
  // Pump also succeeds when the transfer ends early, so missing headers have to be turned into an
  // error here.
  if (!headersDone_) return Fail(FinishError());
  state_ = State::kAnswered;
  return ERROR_SUCCESS;
}

DWORD HttpRequestObject::SendEx(std::string_view headers, std::uint64_t total, const void* initial,
                                DWORD initialLength) {
  body_.clear();
  streamed_ = true;
  declared_ = total;
  if (const DWORD error = Start(headers)) return error;
  // Connect now, so an unreachable server fails here rather than at the
  // first write.
  if (const DWORD error = Pump([this] { return connected_; })) return error;
  // The server may end the exchange before taking the body; with headers received that is still an
  // answer, without them it is a failure.
  if (finished_ && !headersDone_) return Fail(FinishError());
  if (initial && initialLength) {
    DWORD written = 0;
    // The first bytes count toward the declared total like those of later calls.
    return Write(initial, initialLength, &written);
  }
  return ERROR_SUCCESS;
}

// Returns only after curl has taken all the bytes or the call has failed, so the caller may reuse
// its buffer at once. A size of zero succeeds without any traffic.
DWORD HttpRequestObject::Write(const void* data, DWORD size, DWORD* written) {
  if (CurrentThreadAborted()) return ERROR_OPERATION_ABORTED;
  if (state_ == State::kFailed) return failure_;
  if (state_ != State::kUploading) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (sent_ + size > declared_) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  if (size > 0) {
    {
      std::lock_guard lock(guard_);
      // OnRead copies straight from the caller's memory through this pointer.
      pending_ = static_cast<const unsigned char*>(data);
      pendingLeft_ = size;
    }
    // OnRead pauses the upload when it runs out of bytes, and curl does not ask again until told
    // to continue.
    curl_easy_pause(easy_, CURLPAUSE_CONT);
    // An early answer ends the wait too, since the server may stop reading the body.
    const DWORD error = Pump([this] { return pendingLeft_ == 0 || headersDone_; });
    std::size_t left = 0;
    {
      std::lock_guard lock(guard_);
      left = pendingLeft_;
      // Withdrawn on every path, because the caller's buffer may be gone once this returns.
      pending_ = nullptr;
      pendingLeft_ = 0;
    }
    if (error) return error;
    // Bytes are left over when the server answered or the transfer ended first; curl's own error
    // is preferred if there is one.
    if (left > 0) {
      return Fail(finished_ && finishCode_ != CURLE_OK ? FinishError()
                                                       : ERROR_INTERNET_CONNECTION_ABORTED);
    }
  }
  std::lock_guard lock(guard_);
  if (aborted_) return AbortError();
  if (written) *written = size;
  return ERROR_SUCCESS;
}

DWORD HttpRequestObject::End() {
  if (CurrentThreadAborted()) return ERROR_OPERATION_ABORTED;
  if (state_ == State::kFailed) return failure_;
  if (state_ != State::kUploading) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  // A body shorter than declared can never be finished: drop the connection.
  if (sent_ < declared_) return Fail(ERROR_INTERNET_CONNECTION_ABORTED);
  if (const DWORD error = Pump([this] { return headersDone_; })) return error;
  if (!headersDone_) return Fail(FinishError());
  state_ = State::kAnswered;
  return ERROR_SUCCESS;
}

// Fills the buffer completely unless the answer ends or fails first. Success with zero bytes for a
// nonzero size means the end of the body.
DWORD HttpRequestObject::Read(void* buffer, DWORD size, DWORD* read) {
  if (CurrentThreadAborted()) return ERROR_OPERATION_ABORTED;
  if (state_ == State::kFailed) return failure_;
  if (state_ != State::kAnswered) return ERROR_INTERNET_INCORRECT_HANDLE_STATE;
  auto* out = static_cast<unsigned char*>(buffer);
  DWORD total = 0;
  while (total < size) {
    if (receivedPos_ < received_.size()) {
      const std::size_t piece =
          std::min<std::size_t>(size - total, received_.size() - receivedPos_);
      // The abort test and the copy share one lock, so once Abort has returned, nothing more is
      // written to the caller's buffer.
      std::lock_guard lock(guard_);
      if (aborted_) return AbortError();
      std::memcpy(out + total, received_.data() + receivedPos_, piece);
      receivedPos_ += piece;
      total += static_cast<DWORD>(piece);
      continue;
    }
    // Reached only with received_ used up, so bytes that arrived before a failure are still
    // delivered ahead of the error.
    if (finished_) {
      if (finishCode_ != CURLE_OK && total == 0) return Fail(FinishError());
      break;  // a failure after some bytes is reported by the next read
    }
    if (const DWORD error = Pump([this] { return receivedPos_ < received_.size(); })) {
      // Bytes already copied are handed over first. Pump has stored the error through Fail, so the
      // next Read returns it.
      if (total == 0) return error;
      break;
    }
  }
  std::lock_guard lock(guard_);
  if (aborted_) return AbortError();
  if (read) *read = total;
  return ERROR_SUCCESS;
}

// curl calls this once per header line. Any result other than `length` would make it give up the
// transfer, so ignored lines are also reported as taken.
size_t HttpRequestObject::OnHeader(char* data, size_t size, size_t count, void* context) {
  auto* self = static_cast<HttpRequestObject*>(context);
  const size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  self->lastProgress_ = Clock::now();
  if (self->restartPending_ || self->headersDone_) return length;  // trailers, or a replaced answer
  if (self->building_.statusLine.empty()) {
    if (!line.empty()) self->building_.SetStatusLine(line);
    return length;
  }
  // The blank line closes a header block; one transfer can have several, such as a 100 before the
  // final answer.
  if (line.empty()) {
    self->EndOfHeaderBlock();
    return length;
  }
  self->building_.AddLine(line);
  return length;
}

void HttpRequestObject::EndOfHeaderBlock() {
  // Cookies are stored first, because PlanRedirect overwrites url_, and they belong to the address
  // that sent them. This way redirect and 401 answers can set cookies too.
  if (!(flags_ & INTERNET_FLAG_NO_COOKIES)) {
    for (unsigned i = 0; const std::string* value = building_.Find("Set-Cookie", i); ++i) {
      CookieStore::Instance().SetFromHeader(url_, *value);
    }
  }
  // An interim 1xx answer, or one that will be replaced, is discarded so the next block starts
  // empty. The order matters: planning is skipped for interim answers, and authentication is
  // considered only if no redirect was planned.
  if (building_.status < 200 || PlanRedirect() || PlanAuthentication()) {
    building_ = HttpResponse{};
    return;
  }
  response_ = std::move(building_);
  building_ = HttpResponse{};
  headersDone_ = true;
}

// Returns true if this answer is to be replaced, with restartPending_ set. On false the redirect
// answer itself goes to the caller.
bool HttpRequestObject::PlanRedirect() {
  const int status = building_.status;
  if (flags_ & INTERNET_FLAG_NO_AUTO_REDIRECT) return false;
  if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
    return false;
  }
  const std::string* location = building_.Find("Location");
  if (!location || location->empty()) return false;
  const bool keepsBody = status == 307 || status == 308;
  if (keepsBody && streamed_) return false;  // the body cannot be sent again

  CURLU* resolver = curl_url();
  const std::string base = url_.Origin() + url_.target;
  char* resolved = nullptr;
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
  // Setting a second URL on the same handle resolves it against the first: "c" on a base ending in
  // "/a/b" gives "/a/c".
  if (curl_url_set(resolver, CURLUPART_URL, base.c_str(), flags) == CURLUE_OK &&
      curl_url_set(resolver, CURLUPART_URL, location->c_str(), flags) == CURLUE_OK) {
    curl_url_get(resolver, CURLUPART_URL, &resolved, 0);
  }
  NetUrl next = resolved ? ParseUrl(resolved) : NetUrl{};
  if (resolved) curl_free(resolved);
  curl_url_cleanup(resolver);
  // The resolver accepts unknown schemes, so the choice is made here: other than http and https,
  // the answer is left to the caller.
  if (!next.valid || (next.scheme != "http" && next.scheme != "https")) return false;
  next.target = EscapeRequestTarget(next.target);

  // Set ahead of the checks below, since their errors reach the caller through Restart as well.
  // Twenty redirects are followed; the twenty-first fails.
  restartPending_ = true;
  if (++redirects_ > kMaxRedirects) {
    restartError_ = ERROR_HTTP_REDIRECT_FAILED;
    return true;
  }
  if (!url_.Secure() && next.Secure() && !(flags_ & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS)) {
    restartError_ = ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR;
    return true;
  }
  if (url_.Secure() && !next.Secure() && !(flags_ & INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTP)) {
    restartError_ = ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR;
    return true;
  }
  // A 303 turns all verbs but HEAD into GET, a 301 or 302 only POST; 307 and 308 repeat verb and
  // body. Clearing streamed_ lets a streamed POST go on as a plain GET.
  if ((status == 303 && method_ != "HEAD") ||
      ((status == 301 || status == 302) && method_ == "POST")) {
    method_ = "GET";
    body_.clear();
    streamed_ = false;
  }
  // Compared before url_ is overwritten. With the flag cleared, Configure leaves out the
  // Authorization header it would build for the new host or port.
  if (next.host != url_.host || next.port != url_.port) authSent_ = false;
  url_ = std::move(next);
  return true;
}

bool HttpRequestObject::PlanAuthentication() {
  // authSent_ allows one try: if the credentials are refused, the second 401 goes to the caller
  // instead of looping. A streamed body rules out a retry because it can't be replayed.
  if (building_.status != 401 || authSent_ || streamed_) return false;
  if (connection_->User().empty() || (flags_ & INTERNET_FLAG_NO_AUTH)) return false;
  const std::string* challenge = building_.Find("WWW-Authenticate");
  // The scheme name is compared without regard to case; the length test comes first so that five
  // characters exist.
  if (!challenge || challenge->size() < 5 || strncasecmp(challenge->c_str(), "basic", 5) != 0) {
    return false;
  }
  authSent_ = true;
  restartPending_ = true;
  return true;
}

size_t HttpRequestObject::OnWrite(char* data, size_t size, size_t count, void* context) {
  auto* self = static_cast<HttpRequestObject*>(context);
  const size_t length = size * count;
  // The body of an answer being replaced is swallowed but reported as taken, so curl does not
  // raise a write error.
  if (self->restartPending_ || !self->headersDone_) return length;
  // The buffer restarts only when Read has used all of it; otherwise new bytes go behind the
  // unread ones and receivedPos_ stays valid.
  if (self->receivedPos_ == self->received_.size()) {
    self->received_.clear();
    self->receivedPos_ = 0;
  }
  self->received_.append(data, length);
  self->lastProgress_ = Clock::now();
  return length;
}

size_t HttpRequestObject::OnRead(char* data, size_t size, size_t count, void* context) {
  auto* self = static_cast<HttpRequestObject*>(context);
  std::lock_guard lock(self->guard_);
  // Checked under the same lock as the copy, so the caller's buffer is not read after Abort has
  // returned.
  if (self->aborted_) return CURL_READFUNC_ABORT;
  // Returning 0 would mean the end of the body to curl; pausing keeps the upload open until the
  // next Write.
  if (self->pendingLeft_ == 0) return CURL_READFUNC_PAUSE;
  const size_t piece = std::min(size * count, self->pendingLeft_);
  std::memcpy(data, self->pending_, piece);
  self->pending_ += piece;
  self->pendingLeft_ -= piece;
  // Counts what curl has taken, which Write checks against the declared size and End requires to
  // be complete.
  self->sent_ += piece;
  self->lastProgress_ = Clock::now();
  return piece;
}

int HttpRequestObject::OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t ulTotal,
                                  curl_off_t ulNow) {
  auto* self = static_cast<HttpRequestObject*>(context);
  // curl also calls this when nothing has moved, so only growth resets the idle clock; otherwise
  // the send limit would never run out.
  if (ulNow > self->lastUpload_) {
    self->lastUpload_ = ulNow;
    self->lastProgress_ = Clock::now();
  }
  const curl_off_t total = self->streamed_ ? static_cast<curl_off_t>(self->declared_)
                                           : static_cast<curl_off_t>(self->body_.size());
  // Switches Pump from the send limit to the receive limit once the last body byte is out.
  if (ulNow >= total) self->uploadComplete_ = true;
  // A nonzero result would abort the transfer.
  return 0;
}

}  // namespace ce::net
