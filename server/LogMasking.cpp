#include "server/LogMasking.h"

#include <algorithm>
#include <string_view>

namespace {

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::u16string_view Trim(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

bool IsSecretField(std::u16string_view name) {
  return name == u"password" || name == u"user[password]";
}

bool IsSecretHeader(std::u16string_view name) {
  name = Trim(name);
  for (std::u16string_view secret :
       {u"Cookie", u"Set-Cookie", u"Authorization", u"Proxy-Authorization"}) {
    if (EqualsNoCase(name, secret)) return true;
  }
  return false;
}

}  // namespace

std::u16string MaskFormSecrets(const WCHAR* form) {
  std::u16string out;
  if (form == nullptr) return out;
  std::u16string_view rest(form);
  for (;;) {
    const size_t amp = rest.find(u'&');
    const std::u16string_view pair = rest.substr(0, amp);
    const size_t eq = pair.find(u'=');
    if (eq != std::u16string_view::npos && IsSecretField(pair.substr(0, eq))) {
      out.append(pair.substr(0, eq + 1));
      out.append(kMaskedSecret);
    } else {
      out.append(pair);
    }
    if (amp == std::u16string_view::npos) break;
    out.push_back(u'&');
    rest.remove_prefix(amp + 1);
  }
  return out;
}

std::u16string MaskHeaderSecrets(const WCHAR* headers) {
  std::u16string out;
  if (headers == nullptr) return out;
  std::u16string_view rest(headers);
  while (!rest.empty()) {
    const size_t lf = rest.find(u'\n');
    std::u16string_view line = rest.substr(0, lf);
    std::u16string_view end;
    if (!line.empty() && line.back() == u'\r') {
      line.remove_suffix(1);
      end = u"\r";
    }
    const size_t colon = line.find(u':');
    if (colon != std::u16string_view::npos && IsSecretHeader(line.substr(0, colon))) {
      out.append(line.substr(0, colon + 1));
      out.push_back(u' ');
      out.append(kMaskedSecret);
    } else {
      out.append(line);
    }
    out.append(end);
    if (lf == std::u16string_view::npos) break;
    out.push_back(u'\n');
    rest.remove_prefix(lf + 1);
  }
  return out;
}

std::u16string MaskUrlCredentials(const WCHAR* url) {
  if (url == nullptr) return std::u16string();
  std::u16string out(url);
  const size_t scheme = out.find(u"://");
  const size_t start = scheme == std::u16string::npos ? 0 : scheme + 3;
  const size_t authorityEnd = std::min(out.find_first_of(u"/?#", start), out.size());
  const size_t at = out.rfind(u'@', authorityEnd == 0 ? 0 : authorityEnd - 1);
  if (at == std::u16string::npos || at < start) return out;
  const size_t colon = out.find(u':', start);
  if (colon == std::u16string::npos || colon > at) return out;
  out.replace(colon + 1, at - colon - 1, kMaskedSecret);
  return out;
}
