/*
 * Parses cookie text into cookies, keeps them in one list and builds the Cookie text for a
 * request. Both setters cut their text at semicolons, collect the attributes and hand each cookie
 * to Store, which replaces, deletes or appends under the mutex. CookiesFor walks the same list
 * under the same mutex and filters by expiry, host, path and security. The parsing helpers pass
 * string views into the caller's text; Store makes the copies that last.
 */
#include "net/CookieStore.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace ce::net {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Empty pieces are dropped: "a=1; ;b" gives "a=1" and "b". The views point into `text`, which has
// to outlive them.
std::vector<std::string_view> SplitPairs(std::string_view text) {
  std::vector<std::string_view> pairs;
  while (true) {
    const auto semi = text.find(';');
    const auto piece = Trim(text.substr(0, semi));
    if (!piece.empty()) pairs.push_back(piece);
    if (semi == std::string_view::npos) break;
    text.remove_prefix(semi + 1);
  }
  return pairs;
}

void SplitPair(std::string_view pair, std::string_view& name, std::string_view& value,
               bool& hasName) {
  // Only the first '=' separates, so "a=b=c" is name "a" with value "b=c". Text without one
  // becomes a value with no name.
  const auto eq = pair.find('=');
  if (eq == std::string_view::npos) {
    name = {};
    value = pair;
    hasName = false;
    return;
  }
  name = Trim(pair.substr(0, eq));
  value = Trim(pair.substr(eq + 1));
  hasName = true;
}

bool DomainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  // The dot test keeps matches on label borders: for domain "site", host "img.site" has '.' at
  // index 8 - 4 - 1 = 3 and matches, while "mysite" does not.
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (!requestPath.starts_with(cookiePath)) return false;
  // `cookiePath` must not be empty because of back(); Store guarantees that. The index is in
  // range, since an unequal path with this prefix is longer. "/a" covers "/a/b" but not "/ab".
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

// The folder of the request's path, the default path of its cookies.
std::string DefaultPath(const std::string& requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const auto slash = requestPath.rfind('/');
  // "/a/b" gives "/a"; "/a" gives "/", so the result is never empty.
  return slash == 0 ? "/" : requestPath.substr(0, slash);
}

}  // namespace

CookieStore& CookieStore::Instance() {
  // Allocated once and never deleted, so the store is still usable by code that runs during
  // process exit.
  static auto* store = new CookieStore;
  return *store;
}

// The result tells whether the name is a known attribute, not whether its value was usable.
// SetFromCall depends on this to tell attributes from further cookies.
bool CookieStore::ApplyAttribute(std::string_view name, std::string_view value,
                                 Attributes& attributes) {
  const std::string key = Lower(name);
  if (key == "domain") {
    std::string domain = Lower(value);
    while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
    if (!domain.empty()) attributes.domain = domain;
  } else if (key == "path") {
    if (!value.empty() && value.front() == '/') attributes.path = std::string(value);
  } else if (key == "max-age") {
    long long seconds = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // The number must fill the whole value: "60s" is ignored. Zero or less becomes time 0, which
    // Store treats as a deletion.
    if (error == std::errc() && end == value.data() + value.size()) {
      attributes.expires = seconds <= 0 ? std::time_t{0} : std::time(nullptr) + seconds;
    }
  } else if (key == "expires") {
    // Max-Age wins over Expires whatever their order.
    if (!attributes.expires || attributes.expires == std::time_t{-1}) {
      // curl_getdate needs a terminated string, which a view does not promise. A date it can't
      // read leaves the expiry unset.
      const std::string text(value);
      const std::time_t when = curl_getdate(text.c_str(), nullptr);
      if (when != -1) attributes.expires = when;
    }
  } else if (key == "secure") {
    attributes.secure = true;
  } else if (key == "httponly") {
    attributes.httpOnly = true;
  } else if (key == "samesite" || key == "version" || key == "comment") {
    // Known, and of no use here.
  } else {
    return false;
  }
  return true;
}

void CookieStore::Store(const NetUrl& url, std::string_view name, std::string_view value,
                        bool hasName, const Attributes& attributes) {
  Cookie cookie;
  cookie.name = std::string(name);
  cookie.value = std::string(value);
  cookie.hasName = hasName;
  if (attributes.domain) {
    // A server can't set a cookie for a domain its own host is not part of; the cookie is dropped
    // without a report.
    if (!DomainMatches(url.host, *attributes.domain)) return;
    cookie.domain = *attributes.domain;
    cookie.hostOnly = false;
  } else {
    cookie.domain = url.host;
  }
  cookie.path = attributes.path ? *attributes.path : DefaultPath(url.Path());
  cookie.secure = attributes.secure;
  cookie.httpOnly = attributes.httpOnly;
  cookie.expires = attributes.expires;

  std::lock_guard lock(mutex_);
  // Name, presence of a name, domain and path identify a cookie. A change in any of them makes a
  // separate cookie.
  auto same = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
    return c.name == cookie.name && c.hasName == cookie.hasName && c.domain == cookie.domain &&
           c.path == cookie.path;
  });
  // Storing an already expired cookie is how one is deleted: it removes its match and is not kept
  // itself.
  const bool expired = cookie.expires && *cookie.expires <= std::time(nullptr);
  if (same != cookies_.end()) {
    if (expired) {
      cookies_.erase(same);
      return;
    }
    cookie.order = same->order;  // a replaced cookie keeps its place
    *same = std::move(cookie);
    return;
  }
  if (expired) return;
  cookie.order = nextOrder_++;
  cookies_.push_back(std::move(cookie));
}

void CookieStore::SetFromHeader(const NetUrl& url, std::string_view header) {
  const auto pairs = SplitPairs(header);
  if (pairs.empty()) return;
  std::string_view name, value;
  bool hasName = true;
  SplitPair(pairs.front(), name, value, hasName);
  Attributes attributes;
  for (std::size_t i = 1; i < pairs.size(); ++i) {
    std::string_view attrName, attrValue;
    bool attrHasName = true;
    SplitPair(pairs[i], attrName, attrValue, attrHasName);
    // A bare word such as "Secure" comes back from SplitPair as a value without a name, so it is
    // moved into the name's place.
    ApplyAttribute(attrHasName ? attrName : attrValue, attrHasName ? attrValue : "", attributes);
  }
  Store(url, name, value, hasName, attributes);
}

bool CookieStore::SetFromCall(const NetUrl& url, std::string_view name, std::string_view data) {
  struct Pair {
    std::string_view name, value;
    bool hasName;
  };
  std::vector<Pair> cookies;
  Attributes attributes;
  auto pairs = SplitPairs(data);
  std::size_t first = 0;
  if (!name.empty()) {
    // With a name given, the whole first piece is the value, even if it holds '='.
    cookies.push_back({Trim(name), pairs.empty() ? std::string_view{} : pairs.front(), true});
    first = 1;
  }
  for (std::size_t i = first; i < pairs.size(); ++i) {
    Pair pair{};
    SplitPair(pairs[i], pair.name, pair.value, pair.hasName);
    // The first piece of a nameless call is not tried as an attribute, so a cookie may itself be
    // called "path".
    const bool isAttribute =
        (i > 0 || !name.empty()) && ApplyAttribute(pair.hasName ? pair.name : pair.value,
                                                   pair.hasName ? pair.value : "", attributes);
    // Anything that is not an attribute is one more cookie, so the text a
    // caller read with InternetGetCookieW can be given back whole.
    if (!isAttribute) cookies.push_back(pair);
  }
  if (cookies.empty()) return false;
  // Storing waits until all pieces are read, so attributes reach cookies before them too: "a=1;
  // path=/x; b=2" gives both cookies the path "/x".
  for (const Pair& cookie : cookies)
    Store(url, cookie.name, cookie.value, cookie.hasName, attributes);
  return true;
}

std::string CookieStore::CookiesFor(const NetUrl& url, bool forCaller) const {
  const std::time_t now = std::time(nullptr);
  const std::string path = url.Path();
  std::vector<const Cookie*> matching;
  // Held until the text is built, because `matching` points into cookies_, and a concurrent Store
  // could move or erase its elements.
  std::lock_guard lock(mutex_);
  for (const Cookie& cookie : cookies_) {
    if (cookie.expires && *cookie.expires <= now) continue;
    if (cookie.hostOnly ? url.host != cookie.domain : !DomainMatches(url.host, cookie.domain)) {
      continue;
    }
    if (!PathMatches(path, cookie.path)) continue;
    if (cookie.secure && !url.Secure()) continue;
    if (forCaller && cookie.httpOnly) continue;
    matching.push_back(&cookie);
  }
  // Longer paths come first, then older cookies, so the most specific value leads when names
  // repeat.
  std::stable_sort(matching.begin(), matching.end(), [](const Cookie* a, const Cookie* b) {
    if (a->path.size() != b->path.size()) return a->path.size() > b->path.size();
    return a->order < b->order;
  });
  std::string text;
  for (const Cookie* cookie : matching) {
    if (!text.empty()) text += "; ";
    // A nameless cookie goes out as its bare value, while a named one with an empty value keeps
    // its "=".
    if (cookie->hasName) text += cookie->name + "=";
    text += cookie->value;
  }
  return text;
}

void CookieStore::Clear() {
  std::lock_guard lock(mutex_);
  cookies_.clear();
}

}  // namespace ce::net
