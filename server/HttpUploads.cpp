// The upload kinds of the request object: form PUT and POST, the PUT of a
// local file and the multipart POST of a local file.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ce/windows.h"
#include "core/CFileMgr.h"
#include "core/MVException.h"
#include "core/Scoper.h"
#include "core/TextHelpers.h"
#include "core/TraceLog.h"
#include "server/HTTPConnection.h"
#include "server/HttpRequest.h"
#include "server/LogMasking.h"

namespace {

void LogLine(const WCHAR* text) { TraceLog::Log(text, 1); }
void LogLine(const std::u16string& text) { TraceLog::Log(text.c_str(), 1); }

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using NarrowText = std::unique_ptr<char, FreeDeleter>;

}  // namespace

int HttpRequest::PutForm(const WCHAR* url, const WCHAR* body, char* answer, DWORD* answerSize,
                         const WCHAR* headerLine) {
  Scoper scope("HttpRequest::PutForm()");
  return SendForm(false, url, body, answer, answerSize, headerLine);
}

int HttpRequest::PostForm(const WCHAR* url, const WCHAR* body, char* answer, DWORD* answerSize,
                          const WCHAR* headerLine) {
  Scoper scope("HttpRequest::PostForm()");
  return SendForm(true, url, body, answer, answerSize, headerLine);
}

int HttpRequest::SendForm(bool post, const WCHAR* url, const WCHAR* body, char* answer,
                          DWORD* answerSize, const WCHAR* headerLine) {
  const DWORD room = answerSize != nullptr ? *answerSize : 0;
  if (answerSize != nullptr) *answerSize = 0;
  if (answer != nullptr && room > 0) answer[0] = 0;
  const WCHAR* method = post ? u"POST" : u"PUT";
  int result = kOk;
  try {
    m_requestData = body;
    Begin(method, url);
    LogLine((post ? u"HTTP POST Request:" : u"HTTP PUT Request:") + MaskUrlCredentials(m_url));
    if (IsCancelled()) return kCancelled;
    if (Connect() != kOk) return kConnectFailed;
    if (post && IsCancelled()) return kCancelled;

    result = post ? OpenRequest(u"POST", u"", kPostFormFlags, false)
                  : OpenRequest(u"PUT", nullptr, kPutFlags, false);
    if (result != kOk) return result;
    if (IsCancelled()) return kCancelled;

    std::u16string headers(headerLine != nullptr ? headerLine : u"");
    result = AddHeaderLines(headers);
    if (result != kOk) return result;
    if (!post) {
      if (IsCancelled()) return kCancelled;
      result = AddHeaderLines(kAcceptXml);
      if (result != kOk) return result;
      headers += kAcceptXml;
      if (IsCancelled()) return kCancelled;
    }

    NarrowText narrow(WideToNarrow(body != nullptr ? body : u""));
    if (!narrow) return kPrepareUploadFailed;
    LogRequestHeaders(headers + kFormContentType, false);
    LogLine(post ? u"HTTP POST DATA" : u"HTTP PUT DATA");
    LogLine(MaskFormSecrets(body));
    LogLine(post ? u"End of POST DATA" : u"End of PUT DATA");
    try {
      m_connection->SendRequest(kFormContentType, static_cast<DWORD>(wcslen(kFormContentType)),
                                narrow.get(), static_cast<DWORD>(std::strlen(narrow.get())));
    } catch (const MVException&) {
      HttpErrorReport();
      return kSendFailed;
    }
    if (IsCancelled()) return kCancelled;

    result = ReadResponse();
    if (result == kOk) {
      // At most room - 2 bytes, zero-terminated after every read.
      const DWORD limit = room >= 2 ? room - 2 : 0;
      DWORD stored = 0;
      while (stored < limit) {
        if (IsCancelled()) {
          result = kCancelled;
          break;
        }
        DWORD read = 0;
        if (!m_connection->ReadFile(answer + stored, limit - stored, &read) || read == 0) break;
        stored += read;
        answer[stored] = 0;
      }
      if (answerSize != nullptr) *answerSize = stored;
    }
    if (post) FinishRequest();
  } catch (...) {
    HttpErrorReport();
    m_connection->Close();
    result = kConnectFailed;
  }
  if (result != kOk && answerSize != nullptr) *answerSize = 0;
  return result;
}

int HttpRequest::Put(const WCHAR* localPath, const WCHAR* url, bool storageCard) {
  Scoper scope("HttpRequest::Put()");
  int result = PutOnce(localPath, url, storageCard);
  if (result == kReloginNeeded) result = PutOnce(localPath, url, storageCard);
  return result;
}

int HttpRequest::PutOnce(const WCHAR* localPath, const WCHAR* url, bool storageCard) {
  m_requestData = localPath;
  if (!OpenLocalFile(localPath, CFileMgr::kModeRead)) {
    return storageCard && !CFileMgr::IsStorageAvailable() ? kStorageCardMissing : kLocalOpenFailed;
  }
  int result = kOk;
  try {
    Begin(u"PUT", url);
    LogLine(u"HTTP PUT Request:" + MaskUrlCredentials(m_url));
    result = Connect();
    if (result == kOk) result = OpenRequest(u"PUT", nullptr, kPutFlags, false);
    if (result == kOk) result = AddHeaderLines(kAcceptAny);
    if (result == kOk) {
      const long size = m_localFile->GetSize();
      INTERNET_BUFFERSW buffers;
      std::memset(&buffers, 0, sizeof buffers);
      buffers.dwStructSize = sizeof buffers;
      buffers.dwBufferTotal = static_cast<DWORD>(size > 0 ? size : 0);
      if (!m_connection->HttpSendRequestEx(&buffers, nullptr, HSR_INITIATE, 0)) {
        HttpErrorReport();
        result = kOpenRequestFailed;
      }
    }
    if (result == kOk) {
      char piece[kPieceBytes];
      for (;;) {
        const size_t read = m_localFile->Read(piece, kPieceBytes);
        DWORD written = 0;
        if (read > 0 && !m_connection->WriteFile(piece, static_cast<DWORD>(read), &written)) break;
        if (read < kPieceBytes) break;
      }
      if (!m_connection->EndRequest()) {
        HttpErrorReport();
        result = kOpenRequestFailed;
      }
    }
    if (result == kOk) {
      result = ReadResponse();
      FinishRequest();
    }
  } catch (...) {
    HttpErrorReport();
    m_connection->Close();
    result = kConnectFailed;
  }
  CloseLocalFile();
  return result;
}

int HttpRequest::PostFile(const WCHAR* url, const WCHAR* localPath, const WCHAR* fieldName) {
  Scoper scope("HttpRequest::PostFile()");
  int result = PostFileOnce(url, localPath, fieldName);
  if (result == kReloginNeeded) result = PostFileOnce(url, localPath, fieldName);
  return result;
}

int HttpRequest::PostFileOnce(const WCHAR* url, const WCHAR* localPath, const WCHAR* fieldName) {
  int result = kOk;
  try {
    Begin(u"POST", url);
    LogLine(u"HTTP POST Request:" + MaskUrlCredentials(m_url));
    m_requestData = localPath;
    if (IsCancelled()) return kCancelled;
    if (Connect() != kOk) return kConnectFailed;
    if (IsCancelled()) {
      FinishRequest();
      return kCancelled;
    }
    result = OpenRequest(u"POST", u"", kPostFileFlags, true);
    if (result != kOk) return result;
    if (IsCancelled()) return kCancelled;

    std::u16string contentType(u"Content-Type: multipart/form-data; boundary=");
    contentType += kMultipartBoundary;
    contentType += u"\r\n";
    result = AddHeaderLines(kAcceptAny);
    if (result == kOk) result = AddHeaderLines(contentType);
    if (result != kOk) return result;
    LogLine(kAcceptAny);
    LogLine(contentType);
    if (IsCancelled()) return kCancelled;

    // Without the file no body is sent, so ending the request fails below.
    if (OpenLocalFile(localPath, CFileMgr::kModeRead)) {
      result = SendMultipartBody(fieldName);
      CloseLocalFile();
      if (result != kOk) return result;
    }

    if (IsCancelled()) return kCancelled;
    if (!m_connection->EndRequest()) {
      HttpErrorReport();
      return kEndRequestFailed;
    }
    result = ReadResponse();
    FinishRequest();
  } catch (...) {
    HttpErrorReport();
    m_connection->Close();
    result = kConnectFailed;
  }
  CloseLocalFile();
  return result;
}

int HttpRequest::SendMultipartBody(const WCHAR* fieldName) {
  std::u16string headWide;
  FormatString(headWide,
               u"--%s\r\nContent-Disposition: form-data; name=\"%s\"; filename=\"afile\"\r\n"
               u"Content-Type: text/plain\r\n\r\n",
               kMultipartBoundary, fieldName != nullptr ? fieldName : u"");
  std::u16string tailWide;
  FormatString(tailWide, u"\r\n--%s--\r\n", kMultipartBoundary);
  NarrowText head(WideToNarrow(headWide.c_str()));
  NarrowText tail(WideToNarrow(tailWide.c_str()));
  if (!head || !tail) return kPrepareUploadFailed;
  const long fileSize = m_localFile->GetSize();
  const DWORD headLength = static_cast<DWORD>(std::strlen(head.get()));
  const DWORD tailLength = static_cast<DWORD>(std::strlen(tail.get()));
  const DWORD total = static_cast<DWORD>(fileSize > 0 ? fileSize : 0) + headLength + tailLength;
  if (IsCancelled()) return kCancelled;

  std::u16string length;
  FormatString(length, u"Content-Length: %d\r\n", static_cast<int>(total));
  if (AddHeaderLines(length) != kOk) return kAddHeaderFailed;
  LogLine(length);
  INTERNET_BUFFERSW buffers;
  std::memset(&buffers, 0, sizeof buffers);
  buffers.dwStructSize = sizeof buffers;
  buffers.dwBufferTotal = total;
  if (!m_connection->HttpSendRequestEx(&buffers, nullptr, 0, 0)) {
    HttpErrorReport();
    return kSendFailed;
  }
  if (IsCancelled()) return kCancelled;
  std::unique_ptr<char, FreeDeleter> piece(static_cast<char*>(std::malloc(kPieceBytes)));
  if (!piece) return kPrepareUploadFailed;

  DWORD written = 0;
  if (!m_connection->WriteFile(head.get(), headLength, &written)) {
    HttpErrorReport();
    return kWriteBodyFailed;
  }
  DWORD sent = 0;
  const DWORD fileBytes = total - headLength - tailLength;
  while (sent < fileBytes) {
    if (IsCancelled()) return kCancelled;
    const size_t read = m_localFile->Read(piece.get(), kPieceBytes);
    if (read == 0) break;
    if (!m_connection->WriteFile(piece.get(), static_cast<DWORD>(read), &written)) {
      HttpErrorReport();
      return kWriteBodyFailed;
    }
    sent += static_cast<DWORD>(read);
  }
  if (!m_connection->WriteFile(tail.get(), tailLength, &written)) {
    HttpErrorReport();
    return kWriteBodyFailed;
  }
  return kOk;
}
