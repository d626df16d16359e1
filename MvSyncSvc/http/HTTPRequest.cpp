/*
 * Keeps the whole address in one URL object, to which the getters and setters of host, path, port
 * and credentials pass straight through. A new request starts as a GET over http, on port 80 with
 * the path "/". SetURL merges an address into these parts, and IsSecure afterwards goes by the
 * scheme alone, whatever the port.
 */
#include "MvSyncSvc/http/HTTPRequest.h"

#include "core/ProgramVersion.h"
#include "core/TextHelpers.h"

namespace {

// Folds only A to Z, which is enough for a scheme: "HTTPS" equals "https", and texts of different
// length never match.
bool EqualsNoCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

HTTPRequest::HTTPRequest() : m_headers(std::make_unique<HTTPHeaders>()), m_method(u"GET") {
  m_url.SetScheme(kDefaultScheme);
  m_url.SetPort(kDefaultPort);
  m_url.SetPath(u"/");
  const ProgramVersion version = kMvSyncSvcVersion;
  std::u16string first;
  std::u16string second;
  // The version's parts are narrow text and the format is a wide one, so both are widened first.
  // Parts "1" and "2" with build 3 give an agent that ends in " - 1.2.3".
  NarrowToWide(first, version.first);
  NarrowToWide(second, version.second);
  FormatString(m_userAgent, u"%s - %s.%s.%i", kProductName, first.c_str(), second.c_str(),
               version.build);
}

HTTPRequest::~HTTPRequest() = default;

HTTPHeaders& HTTPRequest::GetHeaders() { return *m_headers; }
const std::u16string& HTTPRequest::GetHost() const { return m_url.GetHost(); }
const std::u16string& HTTPRequest::GetPathQuery() const { return m_url.GetPathQuery(); }
const std::u16string& HTTPRequest::GetPort() const { return m_url.GetPort(); }
const std::u16string& HTTPRequest::GetUser() const { return m_url.GetUser(); }
const std::u16string& HTTPRequest::GetPassword() const { return m_url.GetPassword(); }
const std::u16string& HTTPRequest::GetUserAgent() const { return m_userAgent; }
const std::u16string& HTTPRequest::GetMethod() const { return m_method; }
const std::u16string& HTTPRequest::GetURLText() const { return m_url.GetText(); }
const char* HTTPRequest::GetBody() const { return m_body.data(); }
DWORD HTTPRequest::GetBodySize() const { return static_cast<DWORD>(m_body.size()); }
void HTTPRequest::SetHost(const WCHAR* host) { m_url.SetHost(host); }
void HTTPRequest::SetPath(const WCHAR* path) { m_url.SetPath(path); }
void HTTPRequest::SetPort(const WCHAR* port) { m_url.SetPort(port); }
void HTTPRequest::SetUser(const WCHAR* user) { m_url.SetUser(user); }
void HTTPRequest::SetPassword(const WCHAR* password) { m_url.SetPassword(password); }
void HTTPRequest::SetUserAgent(const WCHAR* agent) { m_userAgent = agent ? agent : u""; }
void HTTPRequest::SetMethod(const WCHAR* method) { m_method = method ? method : u""; }
void HTTPRequest::SetBody(const std::string& body) { m_body = body; }

void HTTPRequest::SetURL(const URL& url) {
  // The port is copied and then cleared because assigning a URL leaves alone a port the new
  // address lacks; the old one would otherwise pass for the new address's own.
  const std::u16string keptPort = m_url.GetPort();
  m_url.SetPort(u"");
  m_url = url;
  if (m_url.GetPort().empty()) {
    // Coming from port 80, an https address without a port goes to 443; coming from 8080 it stays
    // at 8080. An address with a port of its own, say 8443, does not get here.
    m_url.SetPort(IsSecure() && keptPort == kDefaultPort ? kSecurePort : keptPort.c_str());
  }
}

bool HTTPRequest::IsSecure() const { return EqualsNoCase(m_url.GetScheme(), kSecureScheme); }
