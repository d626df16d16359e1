/*
 * Holds copies of the status code and headers and passes the body calls on to the file it owns,
 * which the constructor must be given, since those calls use the pointer directly.
 */
#include "MvSyncSvc/http/HTTPResponse.h"

HTTPResponse::HTTPResponse(std::unique_ptr<MVFile> body) : m_body(std::move(body)) {}

HTTPResponse::~HTTPResponse() = default;

HTTPHeaders& HTTPResponse::GetHeaders() { return m_headers; }
LONG HTTPResponse::GetCode() const { return m_code; }
MVFile& HTTPResponse::GetBody() { return *m_body; }

bool HTTPResponse::WriteBody(const void* data, DWORD length, DWORD* written) {
  return m_body->Write(data, length, written);
}

void HTTPResponse::SetHeaders(const HTTPHeaders& headers) { m_headers = headers; }
void HTTPResponse::SetCode(LONG code) { m_code = code; }
void HTTPResponse::CopyBody(const WCHAR* path) { m_body->Copy(path); }
const char* HTTPResponse::GetBodyText() { return m_body->ToString(); }
