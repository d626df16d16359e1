// A request of the sync service as a supervisor fills it in: address,
// method, header lines, body and user agent. The transaction does the
// network work (HTTPTransactionWin).
#pragma once

#include <memory>
#include <string>

#include "MvSyncSvc/http/HTTPHeaders.h"
#include "MvSyncSvc/http/URL.h"
#include "ce/types.h"

class HTTPRequest {
 public:
  static constexpr const WCHAR* kDefaultScheme = u"http";
  static constexpr const WCHAR* kDefaultPort = u"80";
  static constexpr const WCHAR* kSecureScheme = u"https";
  static constexpr const WCHAR* kSecurePort = u"443";
  static constexpr const WCHAR* kProductName = u"Mirevo";

  HTTPRequest();
  virtual ~HTTPRequest();
  HTTPRequest(const HTTPRequest&) = delete;
  HTTPRequest& operator=(const HTTPRequest&) = delete;

  virtual HTTPHeaders& GetHeaders();
  virtual const std::u16string& GetHost() const;
  virtual const std::u16string& GetPathQuery() const;
  virtual const std::u16string& GetPort() const;
  virtual const std::u16string& GetUser() const;
  virtual const std::u16string& GetPassword() const;
  virtual const std::u16string& GetUserAgent() const;
  virtual const std::u16string& GetMethod() const;
  virtual const std::u16string& GetURLText() const;
  virtual const char* GetBody() const;
  virtual DWORD GetBodySize() const;
  virtual void SetHost(const WCHAR* host);
  virtual void SetPath(const WCHAR* path);
  virtual void SetPort(const WCHAR* port);
  virtual void SetUser(const WCHAR* user);
  virtual void SetPassword(const WCHAR* password);
  virtual void SetUserAgent(const WCHAR* agent);
  virtual void SetMethod(const WCHAR* method);
  virtual void SetBody(const std::string& body);
  // Takes the parts the address gives. An address without a port keeps the
  // port held so far, except that an https address goes to the https port
  // rather than keep the plain default.
  virtual void SetURL(const URL& url);

  const std::u16string& GetScheme() const { return m_url.GetScheme(); }
  // Whether the request goes over TLS (an https address).
  bool IsSecure() const;
  const URL& GetURL() const { return m_url; }

 private:
  std::unique_ptr<HTTPHeaders> m_headers;
  URL m_url;
  std::u16string m_userAgent;
  std::u16string m_method;
  std::string m_body;
};
