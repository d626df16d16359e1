// The formatting fronts: counted and uncounted, wide and narrow.
#include <cerrno>
#include <cstring>

#include "ce/crt.h"
#include "crt/Format.h"

namespace {

// The device's counted formatters: at most `count` units; a text of exactly
// `count` units is returned unterminated; a longer one is cut and gives -1.
template <class Unit>
int Counted(Unit* buffer, size_t count, const std::basic_string<Unit>& text) {
  // "abc" with count 4 gives 3 and a terminator, with count 3 gives 3 without one, and with count
  // 2 leaves "ab" and gives -1. A null buffer is accepted with count 0, where the result is 0 for
  // an empty text and -1 otherwise.
  if (!buffer && count) {
    errno = EINVAL;
    return -1;
  }
  if (text.size() < count) {
    std::memcpy(buffer, text.data(), text.size() * sizeof(Unit));
    buffer[text.size()] = 0;
    return static_cast<int>(text.size());
  }
  if (count) std::memcpy(buffer, text.data(), count * sizeof(Unit));
  return text.size() == count ? static_cast<int>(count) : -1;
}

// The standard counted form: always terminated, -1 when cut.
template <class Unit>
int Terminated(Unit* buffer, size_t count, const std::basic_string<Unit>& text) {
  if (!buffer || !count) {
    errno = EINVAL;
    return -1;
  }
  // The text must be shorter than count to leave room for the terminator, which the copy takes
  // from the string's own data: "abc" needs count 4, and count 3 gives "ab" and -1.
  if (text.size() < count) {
    std::memcpy(buffer, text.data(), (text.size() + 1) * sizeof(Unit));
    return static_cast<int>(text.size());
  }
  std::memcpy(buffer, text.data(), (count - 1) * sizeof(Unit));
  buffer[count - 1] = 0;
  return -1;
}

// For the fronts that get no buffer size: the caller must provide room for the whole text and its
// terminator.
template <class Unit>
int Whole(Unit* buffer, const std::basic_string<Unit>& text) {
  if (!buffer) {
    errno = EINVAL;
    return -1;
  }
  std::memcpy(buffer, text.data(), (text.size() + 1) * sizeof(Unit));
  return static_cast<int>(text.size());
}

// Includes the terminator, so wvsprintfW writes at most 1023 units of text.
constexpr size_t kWindowTextLimit = 1024;

}  // namespace

using ce::crt::FormatNarrow;
using ce::crt::FormatWide;

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  // The text is formatted in full before it is cut, so count bounds the copy and not the work.
  return Counted(buffer, count, FormatWide(format, args));
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = _vsnwprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

// Gives the length without the terminator, so a buffer sized from it needs one unit more.
int _vscwprintf(const WCHAR* format, va_list args) {
  return static_cast<int>(FormatWide(format, args).size());
}

int _scwprintf(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = _vscwprintf(format, args);
  va_end(args);
  return n;
}

// Two overloads share this name: without a count the text is copied whole, with one it is cut to
// fit and terminated.
int vswprintf(WCHAR* buffer, const WCHAR* format, va_list args) {
  return Whole(buffer, FormatWide(format, args));
}

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return Terminated(buffer, count, FormatWide(format, args));
}

int swprintf(WCHAR* buffer, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vswprintf(buffer, format, args);
  va_end(args);
  return n;
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vswprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

int wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args) {
  const std::u16string text = FormatWide(format, args);
  // A null buffer gives 0 here, not -1 with EINVAL as in the functions above.
  if (!buffer) return 0;
  // A long text is cut without a sign of failure: 2000 units give 1023, not -1.
  const size_t n = text.size() < kWindowTextLimit ? text.size() : kWindowTextLimit - 1;
  std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  return static_cast<int>(n);
}

int wsprintfW(LPWSTR buffer, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const int n = wvsprintfW(buffer, format, args);
  va_end(args);
  return n;
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list args) {
  // Same counting rules as the wide form, so a text of exactly count units gets no terminator.
  return Counted(buffer, count, FormatNarrow(format, args));
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = _vsnprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

int _vscprintf(const char* format, va_list args) {
  return static_cast<int>(FormatNarrow(format, args).size());
}

int _scprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = _vscprintf(format, args);
  va_end(args);
  return n;
}

// No count reaches this function, so a null buffer is the one destination it can refuse.
int ce_vsprintf(char* buffer, const char* format, va_list args) {
  return Whole(buffer, FormatNarrow(format, args));
}

int ce_sprintf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = ce_vsprintf(buffer, format, args);
  va_end(args);
  return n;
}
