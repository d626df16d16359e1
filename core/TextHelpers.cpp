/*
 * Formats, converts, joins and copies 8-bit and 16-bit text. The variadic formatters share
 * FormatInto, where the PrintInto overloads pick the printer by character type. The functions
 * returning a heap block size it first, allocate it zeroed with room for the terminator, then fill
 * it. Conversions of the same name differ: those with an output string map unit by unit and ignore
 * code pages, while those returning a block use the system code page, so the two can disagree
 * beyond ASCII.
 */
#include "core/TextHelpers.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "ce/windows.h"
#include "core/ByteBuffer.h"

namespace {

constexpr DWORD kFirstBufferBytes = 500;

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

int PrintInto(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return _vsnwprintf(buffer, count, format, args);
}

int PrintInto(char* buffer, size_t count, const char* format, va_list args) {
  return _vsnprintf(buffer, count, format, args);
}

// A first try in a buffer on the stack, then one on the heap that doubles
// until the text fits: the printers answer -1 to a buffer too small.
template <typename Char>
void FormatInto(std::basic_string<Char>& out, const Char* format, va_list args) {
  // In units: 250 for WCHAR, 500 for char. Each attempt offers the printer one unit fewer, and the
  // text is assigned by the returned count, so no terminator is relied on.
  constexpr size_t kFirstUnits = kFirstBufferBytes / sizeof(Char);
  Char first[kFirstUnits];
  va_list attempt;
  // A printer uses up the va_list it is given, so each attempt gets a fresh copy and args stays at
  // the first argument.
  va_copy(attempt, args);
  int written = PrintInto(first, kFirstUnits - 1, format, attempt);
  va_end(attempt);
  if (written >= 0) {
    out.assign(first, static_cast<size_t>(written));
    return;
  }
  ByteBuffer buffer;
  DWORD bytes = kFirstBufferBytes;
  while (written < 0) {
    bytes *= 2;
    buffer.SetSize(bytes);
    va_copy(attempt, args);
    written = PrintInto(reinterpret_cast<Char*>(buffer.GetData()), bytes / sizeof(Char) - 1, format,
                        attempt);
    va_end(attempt);
  }
  out.assign(reinterpret_cast<const Char*>(buffer.GetData()), static_cast<size_t>(written));
}

// Ends a variadic call's arguments however the call leaves.
class ArgsEnd {
 public:
  explicit ArgsEnd(va_list& args) : m_args(args) {}
  ~ArgsEnd() { va_end(m_args); }
  ArgsEnd(const ArgsEnd&) = delete;
  ArgsEnd& operator=(const ArgsEnd&) = delete;

 private:
  va_list& m_args;
};

}  // namespace

const WCHAR* FormatString(std::u16string& out, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const ArgsEnd end(args);
  FormatInto(out, format, args);
  return out.c_str();
}

const char* FormatStringA(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const ArgsEnd end(args);
  FormatInto(out, format, args);
  return out.c_str();
}

const char* WideToNarrow(std::string& out, const WCHAR* text) {
  out.clear();
  if (text != nullptr) {
    for (; *text != 0; ++text) out.push_back(static_cast<char>(*text & 0xFF));
  }
  return out.c_str();
}

const WCHAR* NarrowToWide(std::u16string& out, const char* text) {
  out.clear();
  if (text != nullptr) {
    // The byte 0xE9 becomes 0xFFE9, not 0x00E9; the string-filling WideToNarrow keeps the low byte
    // and so restores 0xE9.
    for (; *text != 0; ++text) out.push_back(static_cast<WCHAR>(static_cast<signed char>(*text)));
  }
  return out.c_str();
}

const WCHAR* AssignOrClear(std::u16string& out, const WCHAR* text) {
  if (text == nullptr) {
    out.clear();
  } else {
    out = text;
  }
  return out.c_str();
}

// Constructs by placement new, so out must be aligned raw storage without a live string, and its
// owner must run the destructor.
void MakeWString(std::u16string* out, const WCHAR* text) {
  new (out) std::u16string(text == nullptr ? u"" : text);
}

void MakeString(std::string* out, const char* text) {
  new (out) std::string(text == nullptr ? "" : text);
}

char* WideToNarrow(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  // Sized by the code page itself, so a code page with longer sequences
  // fits too; the system code page takes one byte a character.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return nullptr;
  auto* block = static_cast<char*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (block == nullptr) return nullptr;
  WideCharToMultiByte(CP_ACP, 0, text, -1, block, bytes, nullptr, nullptr);
  return block;
}

WCHAR* NarrowToWide(const char* text) {
  if (text == nullptr) return nullptr;
  // The byte count is an upper bound: a character of several bytes needs no more units than bytes,
  // and the zeroed rest ends the text.
  const size_t units = std::strlen(text) + 1;
  auto* block = static_cast<WCHAR*>(std::calloc(units, sizeof(WCHAR)));
  if (block == nullptr) return nullptr;
  MultiByteToWideChar(CP_ACP, 0, text, -1, block, static_cast<int>(units));
  return block;
}

WCHAR* ConcatWide(short count, ...) {
  va_list args;
  va_start(args, count);
  va_list measure;
  // Measured on a copy, since the arguments are walked twice. A null adds nothing but still takes
  // a place in count: "ab", null, "c" with count 3 gives a total of 3 and a block of 4 units.
  va_copy(measure, args);
  size_t total = 0;
  for (short i = 0; i < count; ++i) {
    const WCHAR* text = va_arg(measure, const WCHAR*);
    if (text != nullptr) total += wcslen(text);
  }
  va_end(measure);
  auto* block = static_cast<WCHAR*>(std::calloc(total + 1, sizeof(WCHAR)));
  if (block != nullptr) {
    WCHAR* end = block;
    for (short i = 0; i < count; ++i) {
      const WCHAR* text = va_arg(args, const WCHAR*);
      if (text == nullptr) continue;
      const size_t length = wcslen(text);
      std::memcpy(end, text, length * sizeof(WCHAR));
      end += length;
    }
  }
  va_end(args);
  return block;
}

WCHAR* DuplicateWide(const WCHAR* text) {
  if (text == nullptr) return nullptr;
  const size_t length = wcslen(text);
  auto* block = static_cast<WCHAR*>(std::calloc(length + 1, sizeof(WCHAR)));
  if (block != nullptr) std::memcpy(block, text, length * sizeof(WCHAR));
  return block;
}

std::u16string Utf16LeUnits(const void* bytes, size_t size, bool untilZero) {
  const auto* data = static_cast<const BYTE*>(bytes);
  std::u16string units;
  // Reserved whole, so that growing leaves no partial copies of a secret.
  units.reserve(size / 2);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const auto unit = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
    if (unit == 0 && untilZero) break;
    units.push_back(unit);
  }
  return units;
}

const WCHAR* JoinPath(std::u16string& path, const WCHAR* part) {
  if (part == nullptr) part = u"";
  WCHAR last = path.empty() ? 0 : path.back();
  // "a" and "b" give "a\b", with last following the added separator. When both sides bring one, as
  // in "a\" and "\b", part's own is skipped below. An empty path gets none, so a relative part
  // stays relative.
  if (!path.empty() && !IsSeparator(last) && !IsSeparator(part[0])) {
    path += u'\\';
    last = u'\\';
  }
  if (IsSeparator(last) && IsSeparator(part[0])) ++part;
  path += part;
  return path.c_str();
}

const WCHAR* LoadResourceString(std::u16string& out, HINSTANCE module, UINT id) {
  out.clear();
  // With a null buffer, LoadStringW on Windows CE returns a pointer to the text inside the
  // resource instead of a count. The WORD before that text holds its length and no terminator is
  // promised, hence the assignment by length.
  const auto* text = reinterpret_cast<const WCHAR*>(LoadStringW(module, id, nullptr, 0));
  if (text != nullptr) {
    const WORD length = reinterpret_cast<const WORD*>(text)[-1];
    if (length != 0) out.assign(text, length);
  }
  return out.c_str();
}

size_t WStringByteLength(const std::u16string& text) { return text.size() * 2; }
