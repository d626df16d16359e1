/*
 * Packs settings into tags and reads them back by scanning the text afresh on each call. Writing
 * appends to a string the caller owns; reading goes from the left, so of two tags with the same
 * key the first wins. The two directions depend on each other: the five characters TagText escapes
 * are the five that FromTagText restores, and GetTagValue escapes the key before it searches, so
 * that it compares written form with written form.
 */
#include "ui/forms/TagString.h"

#include <string>

#include "ce/crt.h"
#include "core/CeString.h"

namespace {

// The characters TagText wrote, back; any other "&" stays as it stands.
std::u16string FromTagText(const WCHAR* text, size_t length) {
  static const struct {
    std::u16string_view written;
    char16_t character;
  } kEscapes[] = {
      {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&#10;", u'\n'}, {u"&#13;", u'\r'}};
  std::u16string out;
  out.reserve(length);
  const std::u16string_view view(text, length);
  for (size_t i = 0; i < length; ++i) {
    bool replaced = false;
    if (view[i] == u'&') {
      // A replaced escape is not read a second time: "&amp;lt;" comes back as "&lt;" and not as
      // "<".
      for (const auto& escape : kEscapes) {
        if (view.compare(i, escape.written.size(), escape.written) == 0) {
          out += escape.character;
          i += escape.written.size() - 1;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += view[i];
  }
  return out;
}

}  // namespace

std::u16string TagText(const WCHAR* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (; *text != 0; ++text) {
    switch (*text) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'\n':
        out += u"&#10;";
        break;
      case u'\r':
        out += u"&#13;";
        break;
      default:
        out += *text;
        break;
    }
  }
  return out;
}

void AppendTag(std::u16string& tags, const WCHAR* key, const WCHAR* value) {
  tags += u'<';
  tags += TagText(key);
  tags += u'=';
  tags += TagText(value);
  tags += u'>';
}

bool GetTagValue(const WCHAR* text, const WCHAR* key, CeString& value) {
  value.Empty();
  if (text == nullptr || key == nullptr) return false;
  const std::u16string written = TagText(key);
  const size_t n = wcslen(text);
  const size_t m = written.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != u'<') {
      ++i;
      continue;
    }
    ++i;
    // A "=" or ">" must still fit behind the key. Later positions leave even less room, so the
    // search can end here.
    if (i + m >= n) return false;
    if (wcsncmp(text + i, written.c_str(), m) != 0) continue;
    // Only the whole name counts: "<zipcode=...>" is not the tag "zip".
    if (text[i + m] != u'=' && text[i + m] != u'>') continue;
    i += m;
    if (text[i] == u'=') {
      ++i;
      if (i >= n) return false;
      size_t end = i;
      while (end < n && text[end] != u'>') ++end;
      value = FromTagText(text + i, end - i).c_str();
    }
    return true;
  }
  return false;
}
