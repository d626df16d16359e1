/*
 * Splits an address into its parts and joins the parts into text again. Copying and assignment use
 * both ways: the source's GetText is parsed into the target. Parse sets only the parts it finds,
 * so assignment merges, and a port or path missing in the source keeps its old value in the
 * target. The joining getters write to member buffers even on a const object, so a returned
 * reference changes with the next call and threads must not share an object unguarded.
 */
#include "MvSyncSvc/http/URL.h"

#include <vector>

#include "core/TextUtils.h"

namespace {

// The pieces of text around every occurrence of separator; empty when it
// does not occur.
std::vector<std::u16string> Split(const std::u16string& text, const char16_t* separator) {
  std::vector<std::u16string> pieces;
  SplitString(text, separator, pieces);
  return pieces;
}

}  // namespace

// A null pointer is read as an empty text, which sets no part.
URL::URL(const char* text) {
  std::u16string wide;
  for (const char* c = text ? text : ""; *c != '\0'; ++c) {
    wide.push_back(static_cast<char16_t>(static_cast<signed char>(*c)));
  }
  Parse(wide);
}

URL::URL(const URL& other) { Parse(other.GetText()); }

URL& URL::operator=(const URL& other) {
  if (this != &other) Parse(std::u16string(other.GetText()));
  return *this;
}

void URL::Parse(const std::u16string& text) {
  std::u16string rest = text;

  static constexpr char16_t kSchemeEnd[] = u"://";
  const size_t schemeEnd = rest.find(kSchemeEnd);
  if (schemeEnd != std::u16string::npos) {
    m_scheme = rest.substr(0, schemeEnd);
    rest = rest.substr(schemeEnd + 3);
  }

  // The tail is cut off first so that its characters are not taken for earlier separators: a "?"
  // in the fragment, a "/" in the query or an "@" in the path.
  std::vector<std::u16string> pieces = Split(rest, u"#");
  if (!pieces.empty()) {
    m_fragment = pieces[1];
    rest = pieces[0];
  }

  const size_t query = rest.find(u'?');
  if (query != std::u16string::npos) {
    m_query = rest.substr(query + 1);
    rest = rest.substr(0, query);
  }

  const size_t path = rest.find(u'/');
  if (path != std::u16string::npos) {
    m_path = rest.substr(path);
    rest = rest.substr(0, path);
  }

  pieces = Split(rest, u"@");
  if (!pieces.empty()) {
    const std::vector<std::u16string> userInfo = Split(pieces[0], u":");
    if (!userInfo.empty()) {
      m_user = userInfo[0];
      m_password = userInfo[1];
    } else {
      m_user = pieces[0];
    }
    rest = pieces[1];
  }

  // The user information is gone by now, so the colon before a password is not taken for the
  // port's.
  pieces = Split(rest, u":");
  if (!pieces.empty()) {
    m_port = pieces[1];
    rest = pieces[0];
  }

  // An address such as "/a" leaves no host text, and the host held so far stays.
  if (!rest.empty()) m_host = rest;
}

const std::u16string& URL::GetUserInfo() const {
  // A password without a user is left out of the text and so does not pass to a copy either.
  if (m_user.empty()) {
    m_userInfoText.clear();
  } else if (m_password.empty()) {
    m_userInfoText = m_user + u"@";
  } else {
    m_userInfoText = m_user + u":" + m_password + u"@";
  }
  return m_userInfoText;
}

const std::u16string& URL::GetHostPort() const {
  m_hostPortText = GetUserInfo() + m_host;
  if (!m_port.empty()) m_hostPortText += u":" + m_port;
  return m_hostPortText;
}

const std::u16string& URL::GetPathQuery() const {
  m_pathQueryText = m_path;
  if (!m_query.empty()) m_pathQueryText += u"?" + m_query;
  if (!m_fragment.empty()) m_pathQueryText += u"#" + m_fragment;
  return m_pathQueryText;
}

const std::u16string& URL::GetText() const {
  // The "://" is written even for an empty scheme, so assigning such a URL empties the target's
  // scheme, unlike a missing port or path.
  m_fullText = m_scheme + u"://" + GetHostPort() + GetPathQuery();
  return m_fullText;
}
