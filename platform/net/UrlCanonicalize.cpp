// InternetCanonicalizeUrlW: escapes decoded, "." and ".." segments of the
// path resolved, unsafe characters escaped, each as the flags ask.
#include <cstring>
#include <string>
#include <vector>

#include "ce/lasterror.h"
#include "ce/wininet.h"
#include "crt/Utf16.h"
#include "net/NetText.h"

namespace {

// Gives -1 for a unit that is no hex digit, which makes Decode copy a malformed escape such as
// "%G1" unchanged.
int HexValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  return -1;
}

// %XX escapes become the code page's character for the byte.
std::u16string Decode(std::u16string_view url) {
  std::u16string out;
  for (std::size_t i = 0; i < url.size(); ++i) {
    // Both digits must lie inside the text: a trailing "%4" is copied as it stands.
    if (url[i] == u'%' && i + 2 < url.size()) {
      const int high = HexValue(url[i + 1]);
      const int low = HexValue(url[i + 2]);
      if (high >= 0 && low >= 0) {
        const char byte = static_cast<char>(high * 16 + low);
        out += ce::net::HeaderText(std::string_view(&byte, 1));
        // Together with the loop's own step this passes the whole escape. The decoded character is
        // not scanned again, so "%2541" becomes "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out += url[i];
  }
  return out;
}

// Resolves "." and ".." in the path of "scheme://authority/path?query".
std::u16string RemoveDotSegments(const std::u16string& url) {
  const auto schemeEnd = url.find(u"://");
  if (schemeEnd == std::u16string::npos) return url;
  // The search begins behind "://" so that its slashes are not taken for the path. A "?" or "#"
  // met first means there is no path to resolve.
  const auto pathStart = url.find_first_of(u"/?#", schemeEnd + 3);
  if (pathStart == std::u16string::npos || url[pathStart] != u'/') return url;
  // npos is the largest size, so the minimum turns a missing query into the end of the URL.
  const auto pathEnd = std::min(url.find_first_of(u"?#", pathStart), url.size());
  const std::u16string path = url.substr(pathStart, pathEnd - pathStart);

  std::vector<std::u16string> segments;
  std::size_t begin = 1;
  bool endsInFolder = false;
  // The "<=" lets a trailing slash yield one last empty segment, which keeps the slash: "/a/"
  // gives "a" and "", joined again as "/a/".
  while (begin <= path.size()) {
    const auto slash = std::min(path.find(u'/', begin), path.size());
    const std::u16string segment = path.substr(begin, slash - begin);
    const bool last = slash == path.size();
    if (segment == u".") {
      endsInFolder = last;
    } else if (segment == u"..") {
      // A ".." with nothing left to remove is dropped, so the path cannot climb above its root.
      if (!segments.empty()) segments.pop_back();
      endsInFolder = last;
    } else {
      segments.push_back(segment);
      endsInFolder = false;
    }
    begin = slash + 1;
  }
  std::u16string resolved;
  for (const auto& segment : segments) resolved += u"/" + segment;
  // A final "." or ".." names a folder: "/a/b/.." leaves "a" and becomes "/a/".
  if (endsInFolder || resolved.empty()) resolved += u"/";
  return url.substr(0, pathStart) + resolved + url.substr(pathEnd);
}

// ICU_ENCODE_SPACES_ONLY overrides the other tests, ICU_ENCODE_PERCENT included. A percent sign is
// otherwise left alone, since escaping it would turn an existing "%20" into "%2520".
bool Unsafe(char16_t unit, DWORD flags) {
  if (flags & ICU_ENCODE_SPACES_ONLY) return unit == u' ';
  if (unit == u'%') return (flags & ICU_ENCODE_PERCENT) != 0;
  if (unit <= 0x20 || unit >= 0x7F) return true;
  return std::u16string_view(u"\"<>\\^`{|}").find(unit) != std::u16string_view::npos;
}

std::u16string Encode(const std::u16string& url, DWORD flags) {
  static const char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  bool inQuery = false;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char16_t unit = url[i];
    if (unit == u'?' || unit == u'#') inQuery = true;
    if ((flags & ICU_BROWSER_MODE) && inQuery) {
      out += unit;
      continue;
    }
    if (!Unsafe(unit, flags)) {
      out += unit;
      continue;
    }
    // A character beyond ASCII goes out as the escapes of its UTF-8 bytes.
    std::size_t units = 1;
    // A high surrogate takes the next unit with it, because only the pair converts to the
    // character's UTF-8 bytes.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < url.size()) units = 2;
    const std::string bytes = ce::crt::ToUtf8(std::u16string_view(&url[i], units));
    i += units - 1;
    for (unsigned char byte : bytes) {
      out += u'%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace

BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD bufferLength, DWORD flags) {
  if (!url || !bufferLength) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string text(url, ce::crt::Length(url));
  // The order matters: decoding first lets "%2E%2E" act as "..", and encoding last escapes again
  // the spaces that decoding produced.
  if (flags & ICU_DECODE) text = Decode(text);
  if (!(flags & ICU_NO_META)) text = RemoveDotSegments(text);
  if (!(flags & ICU_NO_ENCODE)) text = Encode(text, flags);

  // Lengths count WCHARs. A null or short buffer gets the size with the terminator, success the
  // size without it: for ten characters 11, then 10.
  if (!buffer || *bufferLength < text.size() + 1) {
    *bufferLength = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[text.size()] = 0;
  *bufferLength = static_cast<DWORD>(text.size());
  return TRUE;
}
