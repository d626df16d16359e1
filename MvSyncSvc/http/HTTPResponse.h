// A response as the transaction fills it in: status code, header lines and
// the body, which goes straight into a file (for the factory's responses a
// temporary file that lives as long as the response).
#pragma once

#include <memory>
#include <string>

#include "MvSyncSvc/http/HTTPHeaders.h"
#include "ce/types.h"
#include "core/MVFile.h"

class HTTPResponse {
 public:
  explicit HTTPResponse(std::unique_ptr<MVFile> body);
  virtual ~HTTPResponse();
  HTTPResponse(const HTTPResponse&) = delete;
  HTTPResponse& operator=(const HTTPResponse&) = delete;

  virtual HTTPHeaders& GetHeaders();
  virtual LONG GetCode() const;
  virtual MVFile& GetBody();
  // Appends to the body; the file's failures are raised.
  virtual bool WriteBody(const void* data, DWORD length, DWORD* written);
  virtual void SetHeaders(const HTTPHeaders& headers);
  virtual void SetCode(LONG code);
  // Copies the body file over path.
  virtual void CopyBody(const WCHAR* path);
  virtual const char* GetBodyText();

 private:
  HTTPHeaders m_headers;
  LONG m_code = 0;
  std::unique_ptr<MVFile> m_body;
};
