/*
 * Tests names character by character and refuses at the first character or part that breaks the
 * rule; null and empty input fail both tests.
 */
#include "sync/ContentPaths.h"

#include "core/ObjectId.h"

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool IsConfinedPath(const WCHAR* path) {
  if (path == nullptr || *path == 0 || IsSeparator(*path)) return false;
  const WCHAR* part = path;
  for (const WCHAR* p = path;; ++p) {
    if (*p == u':') return false;
    // A separator or the end closes a part: "a\..\b" is refused at its second part, while "a..b"
    // passes.
    if (*p == 0 || IsSeparator(*p)) {
      const size_t length = static_cast<size_t>(p - part);
      const bool dots =
          (length == 1 && part[0] == u'.') || (length == 2 && part[0] == u'.' && part[1] == u'.');
      if (dots) return false;
      if (*p == 0) return true;
      part = p + 1;
    }
  }
}

bool IsPlainDecimalId(const WCHAR* id) {
  if (id == nullptr || *id < u'1' || *id > u'9') return false;
  DWORD value = 0;
  for (const WCHAR* p = id; *p != 0; ++p) {
    if (*p < u'0' || *p > u'9') return false;
    value = value * 10 + static_cast<DWORD>(*p - u'0');
    // Checked after each digit, so value is at most 524287 before the next multiplication and
    // cannot overflow.
    if (value > kObjIdIndexMask) return false;
  }
  return true;
}
