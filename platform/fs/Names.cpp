/*
 * Folds, compares, checks and matches UTF-16 names by fixed code ranges, so results do not depend
 * on the host's locale. FoldCase maps one code unit to one code unit; equality, ordering and Glob
 * all build on it and must keep using the same folding to agree with each other. MatchesPattern
 * adds the extension rules on top of Glob.
 */
#include "fs/Names.h"

namespace ce::fs {

char16_t FoldCase(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
  // 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter, and stays.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  // The capital of this letter lies outside Latin-1, so the offset of 0x20 does not apply.
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs: upper case on the even code in these runs...
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return static_cast<char16_t>(c & ~1u);
  }
  // ...and on the odd code in these.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
    return (c & 1u) ? c : static_cast<char16_t>(c - 1);
  }
  // 0x3C2, the final sigma, has no capital 0x20 below it and is left alone, so it differs from the
  // ordinary sigma.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

bool NameLess(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t fa = FoldCase(a[i]);
    const char16_t fb = FoldCase(b[i]);
    if (fa != fb) return fa < fb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  // Reached when the folded forms are equal; the exact codes then decide, which puts "A" before
  // "a".
  return a < b;
}

bool IsWildcard(char16_t c) { return c == u'*' || c == u'?'; }

bool HasWildcard(std::u16string_view name) {
  for (char16_t c : name) {
    if (IsWildcard(c)) return true;
  }
  return false;
}

bool IsValidName(std::u16string_view name, bool allowWildcards) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    if (c < 0x20) return false;
    switch (c) {
      case u'<':
      case u'>':
      case u':':
      case u'"':
      case u'|':
      case u'\\':
      case u'/':
        return false;
      case u'*':
      case u'?':
        if (!allowWildcards) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

namespace {

bool Glob(std::u16string_view pattern, std::u16string_view name) {
  // Iterative matching with one back-track point: linear for the patterns
  // the device uses, never exponential.
  std::size_t p = 0, n = 0;
  std::size_t star = std::u16string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      // Remembers the star and lets it match nothing at first; mark is where the text after it
      // starts.
      star = p++;
      mark = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes behind it. For
      // "*ab" against "aab", the first try fails at the second "a", mark moves to 1 and "ab" fits.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  if (Glob(pattern, name)) return true;
  // "read*.*" fails on "readme" for want of a dot, then matches as "read*". The length test keeps
  // a bare ".*" from becoming an empty pattern.
  if (pattern.size() > 2 && pattern.substr(pattern.size() - 2) == u".*") {
    return Glob(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

}  // namespace ce::fs
