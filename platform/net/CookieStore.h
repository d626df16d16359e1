// The process's cookie store: what servers set with Set-Cookie and what
// InternetSetCookieW puts in, sent back with every matching request and
// read by InternetGetCookieW. Cookies live in memory for the process only.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/NetUrl.h"

namespace ce::net {

class CookieStore {
 public:
  static CookieStore& Instance();

  // One Set-Cookie value of an answer from `url`.
  void SetFromHeader(const NetUrl& url, std::string_view value);

  // InternetSetCookieW: with an empty name, `data` is "name=value" pairs
  // separated by "; ", attributes among them; with a name, `data` is the
  // value followed by any attributes. False when nothing could be stored.
  bool SetFromCall(const NetUrl& url, std::string_view name, std::string_view data);

  // "n=v; n2=v2" of the cookies a request to `url` carries; `forCaller`
  // leaves out HttpOnly cookies, which callers never see.
  std::string CookiesFor(const NetUrl& url, bool forCaller) const;

  void Clear();

 private:
  struct Cookie {
    std::string name;
    std::string value;
    bool hasName = true;
    std::string domain;
    bool hostOnly = true;
    std::string path;
    bool secure = false;
    bool httpOnly = false;
    std::optional<std::time_t> expires;
    std::uint64_t order = 0;
  };

  struct Attributes {
    std::optional<std::string> domain;
    std::optional<std::string> path;
    std::optional<std::time_t> expires;
    bool secure = false;
    bool httpOnly = false;
  };

  static bool ApplyAttribute(std::string_view name, std::string_view value, Attributes& attributes);
  void Store(const NetUrl& url, std::string_view name, std::string_view value, bool hasName,
             const Attributes& attributes);

  mutable std::mutex mutex_;
  std::vector<Cookie> cookies_;
  std::uint64_t nextOrder_ = 0;
};

}  // namespace ce::net
