/*
 * Turns a failed request's status and body into either an error code or a readable message. Read
 * stores the status and calls Evaluate, which clears the previous outcome and lets ParseErrorFile
 * look for a code by way of a temporary XML file. Only when no code is found is the message filled
 * from the status table. A body with error_code usr-1 therefore gives that code and an empty
 * message, while a 404 without one gives an empty code and the Not Found text.
 */
#include "server/CServerErrorAnswer.h"

#include <cstdlib>
#include <string>

#include <tinyxml.h>

#include "ce/windows.h"
#include "core/Scoper.h"
#include "core/StorageGuard.h"
#include "core/TextHelpers.h"
#include "server/AnswerFile.h"

namespace {

// One row of the status table; the text points to a literal, so nothing has to be freed.
struct StatusText {
  DWORD status;
  const WCHAR* text;
};

// The lookup compares row by row, so the order is free, but a status must appear only once because
// the first match wins. Gaps are allowed: 416 has no row and yields an empty text.
constexpr StatusText kStatusTexts[] = {
    {300,
     u"Multiple Choices A link list. The user can select a link and go to that location. "
     u"Maximum five addresses"},
    {301, u"Moved Permanently The requested page has moved to a new url"},
    {302, u"Found The requested page has moved temporarily to a new url"},
    {303, u"See Other The requested page can be found under a different url"},
    {304, u"Not Modified"},
    {305, u"Use Proxy"},
    {306,
     u"Unused This code was used in a previous version. It is no longer used, but the code "
     u"is reserved"},
    {307, u"Temporary Redirect The requested page has moved temporarily to a new url"},
    {400, u"Bad Request The server did not understand the request"},
    {401, u"Unauthorized The requested page needs a username and a password"},
    {402, u"Payment Required You can not use this code yet"},
    {403, u"Forbidden Access is forbidden to the requested page"},
    {404, u"Not Found The server can not find the requested page"},
    {405, u"Method Not Allowed The method specified in the request is not allowed"},
    {406,
     u"Not Acceptable The server can only generate a response that is not accepted by the "
     u"client"},
    {407,
     u"Proxy Authentication Required You must authenticate with a proxy server before this "
     u"request can be served"},
    {408, u"Request Timeout The request took longer than the server was prepared to wait"},
    {409, u"Conflict The request could not be completed because of a conflict"},
    {410, u"Gone The requested page is no longer available"},
    {411,
     u"Length Required The \"Content-Length\" is not defined. The server will not accept the "
     u"request without it"},
    {412,
     u"Precondition Failed The precondition given in the request evaluated to false by the "
     u"server"},
    {413,
     u"Request Entity Too Large The server will not accept the request, because the request "
     u"entity is too large"},
    {414,
     u"Request-url Too Long The server will not accept the request, because the url is too "
     u"long. Occurs when you convert a \"post\" request to a \"get\" request with a long "
     u"query information"},
    {415,
     u"Unsupported Media Type The server will not accept the request, because the media "
     u"type is not supported"},
    {417, u"Expectation Failed"},
    {500,
     u"Internal Server Error The request was not completed. The server met an unexpected "
     u"condition"},
    {501,
     u"Not Implemented The request was not completed. The server did not support the "
     u"functionality required"},
    {502,
     u"Bad Gateway The request was not completed. The server received an invalid response "
     u"from the upstream server"},
    {503,
     u"Service Unavailable The request was not completed. The server is temporarily "
     u"overloading or down"},
    {504, u"Gateway Timeout The gateway has timed out"},
    {505,
     u"HTTP Version Not Supported The server does not support the \"http protocol\" "
     u"version"},
};

}  // namespace

CServerErrorAnswer::CServerErrorAnswer() : m_status(0) {}

CeString CServerErrorAnswer::Read(DWORD status, const char* body) {
  Scoper scope("CServerErrorAnswer::Read()");
  m_status = status;
  Evaluate(body);
  return m_message;
}

CeString CServerErrorAnswer::Read(DWORD status, const WCHAR* body) {
  // The cast selects the narrow overload; a plain nullptr would fit both.
  if (body == nullptr) return Read(status, static_cast<const char*>(nullptr));
  char* narrow = WideToNarrow(body);
  // A failed conversion passes an empty body instead of null. The buffer must outlive this call
  // and is freed right after it.
  CeString message = Read(status, narrow != nullptr ? narrow : "");
  std::free(narrow);
  return message;
}

CeString CServerErrorAnswer::GetStatusText(DWORD status) {
  for (const StatusText& entry : kStatusTexts) {
    if (entry.status == status) return CeString(entry.text);
  }
  return CeString();
}

void CServerErrorAnswer::Evaluate(const char* body) {
  // Both results are cleared first, so an object used for a second answer cannot return the code
  // or message of the first.
  m_errorCode.Empty();
  m_message.Empty();
  if (body != nullptr && ParseErrorFile(body)) return;
  // The text goes in as an argument, so a percent sign in it would not be taken as a format. The
  // cast is needed because a variadic call cannot convert the CeString itself.
  m_message.Format(u"%s", static_cast<const WCHAR*>(GetStatusText(m_status)));
}

CeString CServerErrorAnswer::GetAnswerFilePath() { return answer_file::PathFor(kAnswerFileName); }

// False covers every way of not getting a code: no usable storage, no path, unreadable XML, no
// response element, or a missing or empty attribute. Evaluate treats them alike and falls back to
// the status text.
bool CServerErrorAnswer::ParseErrorFile(const char* body) {
  Scoper scope("CServerErrorAnswer::ParseErrorFile()");
  if (!IsDataStorageUsable()) return false;
  const CeString path = GetAnswerFilePath();
  if (path.IsEmpty()) return false;

  bool found = false;
  TiXmlDocument document;
  if (answer_file::Load(body, path, document)) {
    TiXmlElement* response = document.FirstChildElement("response");
    if (response != nullptr) {
      const char* code = response->Attribute("error_code");
      // Attribute returns null when the attribute is absent, so that case is turned into an empty
      // code before the string is built.
      m_errorCode = CeString(code != nullptr ? code : "", 0);
      found = !m_errorCode.IsEmpty();
    }
  }
  return found;
}
