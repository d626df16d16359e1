/*
 * Moves the session cookie between the process's WinInet store and the settings. Keep copies it
 * out after a sign-in, and Restore puts it back before a request is sent. Both build the cookie's
 * address from scheme and host in the same way, so they mean the same cookie.
 */
#include "MvSyncSvc/http/SessionCookie.h"

#include <string>

#include "MvSyncSvc/http/HTTPRequest.h"
#include "MvSyncSvc/http/ServerURL.h"
#include "MvSyncSvc/http/URL.h"
#include "ce/wininet.h"
#include "core/CeString.h"
#include "core/TraceLog.h"
#include "model/CAppSettings.h"

namespace sessioncookie {

namespace {

// Cookies belong to a host, whatever its port.
std::u16string CookieAddress(const std::u16string& scheme, const std::u16string& host) {
  return (scheme.empty() ? std::u16string(u"http") : scheme) + u"://" + host;
}

// Gives an empty text when there is no cookie or the call fails. The size passed counts
// characters, not bytes.
std::u16string HeldCookie(const std::u16string& address) {
  WCHAR cookie[4096] = {};
  DWORD size = sizeof cookie / sizeof cookie[0];
  if (!InternetGetCookieW(address.c_str(), nullptr, cookie, &size)) return std::u16string();
  return cookie;
}

// Host names compare without regard to letter case.
bool SameHost(const std::u16string& a, const std::u16string& b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

void Keep(const URL& server) {
  const std::u16string cookie = HeldCookie(CookieAddress(server.GetScheme(), server.GetHost()));
  // Without a held cookie the stored one stays as it is; the settings are written only when the
  // text differs.
  if (cookie.empty()) return;
  CAppSettings* settings = CAppSettings::Instance();
  if (std::u16string(static_cast<const WCHAR*>(settings->GetSessionId())) != cookie) {
    settings->SetSessionId(cookie.c_str());
  }
}

void Restore(const HTTPRequest& request) {
  const URL server = MakeServerURL();
  // A request to another host leaves the cookie store alone.
  if (server.GetHost().empty() || !SameHost(request.GetHost(), server.GetHost())) return;
  const std::u16string address = CookieAddress(server.GetScheme(), server.GetHost());
  // A cookie the process already holds wins over the kept one, which may be older.
  if (!HeldCookie(address).empty()) return;
  const CeString kept = CAppSettings::Instance()->GetSessionId();
  if (kept.IsEmpty()) return;
  // With a null name, WinInet takes the cookie's name from the "name=value" text. A failure is
  // only logged, and the request still goes out.
  if (!InternetSetCookieW(address.c_str(), nullptr, kept)) {
    TraceLog::Log(u"Sync--> the kept session could not be put in place", 2);
  }
}

}  // namespace sessioncookie
