/*
 * Composes, splits and reads name=value texts. SplitForm does the cutting for both GetFormValue
 * and FormBody, which decode a value only when the text starts with the mark. Its pairs are views
 * into the caller's text, which must outlive them.
 */
#include "model/FormValue.h"

#include <string_view>
#include <vector>

namespace {

// Every character caught here is below 0x80, so two hex digits suffice. "%" must be among them, or
// decoding would not reverse encoding.
bool NeedsEscape(char16_t c) {
  return c < 0x21 || c == 0x7F || c == u'%' || c == u'&' || c == u'=' || c == u'+' || c == u'#' ||
         c == u';';
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsMarked(std::u16string_view form) { return form.starts_with(kEncodedFormMark); }

struct FormPair {
  std::u16string_view name;
  std::u16string_view value;
  bool hasValue = false;
};

// The pairs of a form text, the mark left out. In a text stored before
// values were encoded, a piece without "=" is the rest of the value before
// it, which held an "&".
std::vector<FormPair> SplitForm(std::u16string_view text) {
  // Must be read before the mark is cut off, since the loop depends on it.
  const bool marked = IsMarked(text);
  if (marked) text.remove_prefix(std::u16string_view(kEncodedFormMark).size());
  std::vector<FormPair> pairs;
  while (!text.empty()) {
    const size_t amp = text.find(u'&');
    const std::u16string_view piece = text.substr(0, amp);
    const size_t eq = piece.find(u'=');
    if (eq == std::u16string_view::npos && !marked && !pairs.empty() && pairs.back().hasValue) {
      std::u16string_view& value = pairs.back().value;
      // Stretches the value up to the end of this piece, which works because both views lie in the
      // same text. Unmarked "a=x&y&b=1" gives a = "x&y" and b = "1".
      value = std::u16string_view(value.data(), piece.data() + piece.size() - value.data());
    } else if (eq == std::u16string_view::npos) {
      pairs.push_back({piece, {}, false});
    } else {
      pairs.push_back({piece.substr(0, eq), piece.substr(eq + 1), true});
    }
    // A closing "&" adds no empty pair: the text is then used up and the loop ends.
    if (amp == std::u16string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return pairs;
}

}  // namespace

std::u16string EncodeFormValue(const WCHAR* value) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  if (value == nullptr) return out;
  for (const WCHAR* c = value; *c != 0; ++c) {
    if (NeedsEscape(*c)) {
      out.push_back(u'%');
      out.push_back(kHex[(*c >> 4) & 0xF]);
      out.push_back(kHex[*c & 0xF]);
    } else {
      out.push_back(*c);
    }
  }
  return out;
}

std::u16string DecodeFormValue(const WCHAR* value) {
  std::u16string out;
  if (value == nullptr) return out;
  for (const WCHAR* c = value; *c != 0; ++c) {
    if (*c == u'%') {
      const int high = HexValue(c[1]);
      // Skipped when the first digit is bad, so a "%" at the very end never leads to a read past
      // the terminator.
      const int low = high < 0 ? -1 : HexValue(c[2]);
      if (low >= 0) {
        out.push_back(static_cast<char16_t>(high * 16 + low));
        // With the loop's own step this passes the whole escape. The result is not scanned again:
        // "%2526" becomes "%26", not "&".
        c += 2;
        continue;
      }
    }
    out.push_back(*c);
  }
  return out;
}

CeString ComposeForm(std::initializer_list<std::pair<const WCHAR*, CeString>> fields) {
  std::u16string form(kEncodedFormMark);
  for (const auto& [name, value] : fields) {
    form += name;
    form += u'=';
    form += EncodeFormValue(value);
    form += u'&';
  }
  return CeString(form.c_str());
}

bool GetFormValue(const CeString& form, const CeString& key, CeString& value) {
  value.Empty();
  const std::u16string_view text(static_cast<const WCHAR*>(form));
  const std::u16string_view name(static_cast<const WCHAR*>(key));
  // An empty key would otherwise match a piece such as "=x".
  if (name.empty()) return false;
  for (const FormPair& pair : SplitForm(text)) {
    if (pair.name != name) continue;
    // The view has no terminator of its own, and decoding needs one.
    const std::u16string raw(pair.value);
    value = IsMarked(text) ? DecodeFormValue(raw.c_str()).c_str() : raw.c_str();
    return true;
  }
  return false;
}

std::u16string FormBody(const WCHAR* stored) {
  std::u16string out;
  if (stored == nullptr) return out;
  const std::u16string_view text(stored);
  const bool marked = IsMarked(text);
  for (const FormPair& pair : SplitForm(text)) {
    if (!out.empty()) out += u'&';
    out.append(pair.name);
    if (!pair.hasValue) continue;
    const std::u16string raw(pair.value);
    out += u'=';
    // Old values are encoded here for the first time: stored "p=x&y&" is sent as "p=x%26y&".
    out += EncodeFormValue(marked ? DecodeFormValue(raw.c_str()).c_str() : raw.c_str());
  }
  // The check on out matters for a text holding only the mark, which itself ends with "&".
  if (!out.empty() && text.ends_with(u'&')) out += u'&';
  return out;
}
