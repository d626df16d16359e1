#include "htmlview/Targets.h"

#include <cctype>

#include "crt/Utf16.h"
#include "fs/PathMap.h"

namespace ce::htmlview {
namespace {

// The prefix must be given in lower case, as only the text is folded.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The caller must have checked the character with IsHex; anything else gives a meaningless number.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return (std::tolower(static_cast<unsigned char>(c)) - 'a') + 10;
}

void AppendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// A scheme of two or more letters before ":" ("C:" is a drive, not one).
bool HasScheme(std::string_view s) {
  size_t colon = s.find(':');
  // A colon at position 0 or 1 makes no scheme, so "C:\a.htm" is taken as a path.
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return std::isalpha(static_cast<unsigned char>(s[0])) != 0;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A "%" without two hex digits after it is kept as it is, so "50%" stays "50%".
    if (s[i] == '%' && i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Everything but letters, digits, "/" and "-._~" escaped: a host file's
// address.
std::string EncodeHostPath(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      AppendEscape(out, c);
    }
  }
  return out;
}

}  // namespace

std::string CanonicalTarget(std::string_view s) {
  if (s.empty()) return {};
  std::string_view rest;
  if (StartsWithNoCase(s, "file://")) {
    rest = s.substr(7);
  } else if (StartsWithNoCase(s, "file:")) {
    rest = s.substr(5);
  } else if (HasScheme(s)) {
    return std::string(s);
  } else {
    rest = s;  // a bare device path
  }
  size_t q = rest.find('?');
  std::string_view path = rest.substr(0, q);
  std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q);
  std::string out = "file://";
  if (path.empty() || (path[0] != '/' && path[0] != '\\')) out += '/';
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == '\\') {
      out += '/';
    } else if (c == '%') {
      // A valid escape is kept, or a canonical target would change when converted again. A lone
      // "%" becomes "%25".
      if (i + 2 < path.size() && IsHex(path[i + 1]) && IsHex(path[i + 2])) {
        out += '%';
      } else {
        AppendEscape(out, c);
      }
    } else if (c <= 0x20 || c >= 0x7F || c == '#') {
      AppendEscape(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  out.append(query);
  return out;
}

std::string CanonicalTarget(std::u16string_view address) {
  return CanonicalTarget(crt::ToUtf8(std::u16string(address)));
}

bool DevicePathOf(const std::string& target, std::u16string* path, std::string* query) {
  if (!StartsWithNoCase(target, "file://")) return false;
  std::string rest = target.substr(7);
  // Split before decoding, so an escaped "%3F" stays part of the file name.
  size_t q = rest.find('?');
  if (query) *query = q == std::string::npos ? std::string() : rest.substr(q);
  std::u16string p = crt::ToUtf16(PercentDecode(rest.substr(0, q)));
  for (auto& c : p) {
    if (c == u'/') c = u'\\';
  }
  if (path) *path = p;
  return true;
}

std::string EngineAddressOf(const std::string& target) {
  std::u16string path;
  std::string query;
  if (!DevicePathOf(target, &path, &query)) return target;
  std::filesystem::path host = fs::HostPath(path.c_str());
  // No host file stands behind the path; the caller gets an empty address and must handle it.
  if (host.empty()) return {};
  return "file://" + EncodeHostPath(host.string()) + query;
}

std::string TargetOfEngineAddress(const std::string& address) {
  if (!StartsWithNoCase(address, "file://")) return CanonicalTarget(address);
  std::string rest = address.substr(7);
  size_t cut = rest.find_first_of("?#");
  std::string tail = cut == std::string::npos ? std::string() : rest.substr(cut);
  if (!tail.empty() && tail[0] == '#') tail.clear();  // a fragment is no part of a page's target
  std::u16string ce = fs::CePathOf(std::filesystem::path(PercentDecode(rest.substr(0, cut))));
  // A host file outside the device's file system keeps its host address as target.
  if (ce.empty()) return CanonicalTarget(address);
  return CanonicalTarget("file://" + crt::ToUtf8(ce) + tail);
}

}  // namespace ce::htmlview
