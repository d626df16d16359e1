// The sync service's address type: splits an address into its eight parts
// and joins them back. It does no escaping and no validation.
//
// Parsing only sets the parts the text contains, so assigning an address to
// a URL keeps whatever parts the new text lacks (a request's default port
// survives an address without one). The four builders return texts cached
// in the object, valid until the same builder is called again.
#pragma once

#include <string>

#include "ce/types.h"

class URL {
 public:
  URL() = default;
  // Each byte widened on its own.
  explicit URL(const char* text);
  URL(const URL& other);
  URL& operator=(const URL& other);

  void Parse(const std::u16string& text);

  const std::u16string& GetScheme() const { return m_scheme; }
  const std::u16string& GetUser() const { return m_user; }
  const std::u16string& GetPassword() const { return m_password; }
  const std::u16string& GetHost() const { return m_host; }
  const std::u16string& GetPort() const { return m_port; }
  const std::u16string& GetPath() const { return m_path; }
  const std::u16string& GetQuery() const { return m_query; }
  const std::u16string& GetFragment() const { return m_fragment; }

  // A null text counts as empty.
  void SetScheme(const WCHAR* text) { Assign(m_scheme, text); }
  void SetUser(const WCHAR* text) { Assign(m_user, text); }
  void SetPassword(const WCHAR* text) { Assign(m_password, text); }
  void SetHost(const WCHAR* text) { Assign(m_host, text); }
  void SetPort(const WCHAR* text) { Assign(m_port, text); }
  void SetPath(const WCHAR* text) { Assign(m_path, text); }
  void SetQuery(const WCHAR* text) { Assign(m_query, text); }
  void SetFragment(const WCHAR* text) { Assign(m_fragment, text); }

  const std::u16string& GetText() const;
  const std::u16string& GetHostPort() const;
  const std::u16string& GetUserInfo() const;
  const std::u16string& GetPathQuery() const;

 private:
  static void Assign(std::u16string& part, const WCHAR* text) { part = text ? text : u""; }

  std::u16string m_scheme;
  std::u16string m_user;
  std::u16string m_password;
  std::u16string m_host;
  std::u16string m_port;
  std::u16string m_path;
  std::u16string m_query;
  std::u16string m_fragment;
  mutable std::u16string m_hostPortText;
  mutable std::u16string m_userInfoText;
  mutable std::u16string m_fullText;
  mutable std::u16string m_pathQueryText;
};
